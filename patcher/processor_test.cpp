/*
 * Tests Processor on texts loaded from temporary files the way the open command loads them. It
 * covers line moves and find against the window, inserts, removal, the state stack, and patch
 * commands. It also covers load and save with signatures, refusal of non-regular files, the trace
 * log, and a randomized run checking that From and To never pass the end of the text. Errors are
 * compared as messages through messageOf, against a RunTimeException built from the expected
 * fields.
 */
#include "patcher/processor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>

#include "patcher/patch.h"
#include "patcher/test_files.h"
#include "signedfile/checksum.h"
#include "signedfile/signature_format.h"
#include "signedfile/signed_text.h"

using namespace patcher;

namespace {

class ProcessorTest : public TempDirTest {
  protected:
    // A processor editing `text`, loaded the way the open command loads it.
    std::unique_ptr<Processor> editing(const std::string& text,
                                       std::optional<std::string> log = std::nullopt) {
        // These two paths are the ones the dump test expects to find in the trace.
        auto p = std::make_unique<Processor>("in\\", "out\\", log, state_);
        p->load(1, write("config.ini", text));
        return p;
    }
    // Returns the message of the Exception thrown, or "no exception" when the action returns.
    static std::string messageOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Exception& e) {
            return e.message();
        }
        return "no exception";
    }
    RunState state_;
};

}  // namespace

TEST_F(ProcessorTest, LineMovesFollowTheWindow) {
    // Offsets: a0 b1 \n2 c3 d4 \n5 e6 f7
    const std::string text = "ab\ncd\nef";
    // Each case sets From, To and the position, runs one move and checks the new position.
    struct Case {
        const char* id;
        int from, to, position;
        // A pointer to the move under test, called on the same processor in every case.
        void (Processor::*move)();
        int expected;
    };
    // Results follow at() beyond the window: in end.toBeforeLf the walk stops at To 5, where the
    // LF outside the window still steps the position back to 4.
    const Case cases[] = {
        {"begin.middle", 0, 8, 4, &Processor::toLineBegin, 3},
        {"begin.firstLine", 0, 8, 1, &Processor::toLineBegin, -1},
        {"begin.fromInsideLine", 4, 8, 4, &Processor::toLineBegin, 3},
        {"begin.fromAfterLf", 3, 8, 4, &Processor::toLineBegin, 3},
        {"begin.onLf", 0, 8, 2, &Processor::toLineBegin, 3},
        {"end.middle", 0, 8, 3, &Processor::toLineEnd, 4},
        {"end.atTo", 0, 8, 6, &Processor::toLineEnd, 8},
        {"end.toBeforeLf", 0, 5, 3, &Processor::toLineEnd, 4},
        {"end.onLf", 0, 8, 5, &Processor::toLineEnd, 4},
        {"next.first", 0, 8, 0, &Processor::toNextLine, 3},
        {"next.lastLine", 0, 8, 6, &Processor::toNextLine, -1},
        {"next.windowEndsBeforeLf", 0, 5, 3, &Processor::toNextLine, -1},
        {"prev.third", 0, 8, 7, &Processor::toPrevLine, 3},
        {"prev.second", 0, 8, 4, &Processor::toPrevLine, -1},
        {"prev.onLf", 0, 8, 5, &Processor::toPrevLine, 3},
        {"prev.windowStartsLater", 3, 8, 7, &Processor::toPrevLine, -1},
    };
    auto p = editing(text);
    for (const Case& c : cases) {
        p->setFrom(c.from);
        p->setTo(c.to);
        p->setCurrentPosition(c.position);
        (p.get()->*c.move)();
        EXPECT_EQ(p->currentPosition(), c.expected) << c.id;
    }
}

TEST_F(ProcessorTest, LineEndOfAnEmptyLineIsThePreviousLineFeed) {
    auto p = editing("a\n\nb");
    // Position 2 is the empty line's LF; stepping back lands on the LF at 1 that ends "a".
    p->setCurrentPosition(2);
    p->toLineEnd();
    EXPECT_EQ(p->currentPosition(), 1);
    auto q = editing("\nb");
    // In "\nb" the position starts on the LF at 0, so stepping back gives -1.
    q->toLineEnd();
    EXPECT_EQ(q->currentPosition(), -1);
}

TEST_F(ProcessorTest, FindStaysInsideTheWindow) {
    auto p = editing("0123456789");
    p->setTo(8);
    p->setCurrentPosition(5);
    EXPECT_EQ(p->find(3, "567"), 5);  // exactly the rest of the window
    p->setCurrentPosition(6);
    EXPECT_EQ(p->find(3, "67"), 6);  // ends exactly at To
    p->setCurrentPosition(6);
    EXPECT_EQ(p->find(3, "7"), 7);
    p->setCurrentPosition(2);
    // The search covers [2, 8); "78" would need offset 8, so the miss sets the position to -1.
    EXPECT_EQ(p->find(3, "78"), -1);  // would end one after To
    EXPECT_EQ(p->find(3, "3"), 3);    // -1 restarts at From
    p->setCurrentPosition(6);
    EXPECT_EQ(messageOf([&] { p->find(12, "678"); }),
              RunTimeException(12, "find", "Can't find string.",
                               "String can't be fitted in text window (From...To).", "")
                  .message());
    p->setCurrentPosition(4);
    // The empty string is found at the position itself.
    EXPECT_EQ(p->find(3, ""), 4);
}

TEST_F(ProcessorTest, InsertsMoveThePositionAndTheWindowEnd) {
    auto p = editing("0123456789");
    p->setCurrentPosition(5);
    // Inserting after 5 puts "abc" at 6 to 8, leaving the position on the last inserted character
    // and To at 13.
    p->insertAfter("abc");
    EXPECT_EQ(p->configText(), "012345abc6789");
    EXPECT_EQ(p->currentPosition(), 8);
    EXPECT_EQ(p->to(), 13);

    auto q = editing("0123456789");
    q->setCurrentPosition(5);
    q->insertBefore("abc");
    EXPECT_EQ(q->configText(), "01234abc56789");
    EXPECT_EQ(q->currentPosition(), 8);
    // An insert before the position leaves it on the same character '5' as before.
    EXPECT_EQ(q->configText()[8], '5');
}

TEST_F(ProcessorTest, InsertionPointsOutsideTheTextAreRangeErrors) {
    auto p = editing("abc");
    p->setCurrentPosition(-1);
    // Position -1 inserts after it, at offset 0.
    p->insertAfter("x");
    EXPECT_EQ(p->configText(), "xabc");
    p->setCurrentPosition(-1);
    EXPECT_THROW(p->insertBefore("y"), std::out_of_range);
    p->setCurrentPosition(4);
    // Offset 5 is past the four-character text.
    EXPECT_THROW(p->insertAfter("y"), std::out_of_range);
    p->setCurrentPosition(100);
    EXPECT_THROW(p->insertBefore("y"), std::out_of_range);
    // Failed inserts leave the text as it was.
    EXPECT_EQ(p->configText(), "xabc");
}

TEST_F(ProcessorTest, RemoveDeletesTheWindow) {
    auto p = editing("0123456789");
    p->setFrom(3);
    p->setTo(3);
    p->setCurrentPosition(7);
    p->remove();
    // An empty window removes nothing but still moves the position to From.
    EXPECT_EQ(p->configText(), "0123456789");
    EXPECT_EQ(p->currentPosition(), 3);
    p->setTo(5);
    p->remove();
    // From 3 to 5 removes "34", and To falls back to From.
    EXPECT_EQ(p->configText(), "01256789");
    EXPECT_EQ(p->to(), 3);
    p->setFrom(6);
    p->setTo(2);  // To before From: up to the end
    p->remove();
    EXPECT_EQ(p->configText(), "012567");
    p->setFrom(7);
    // From 7 is past the six-character text, so remove throws a range error.
    EXPECT_THROW(p->remove(), std::out_of_range);
}

TEST_F(ProcessorTest, PopRestoresOffsetsClampedToTheText) {
    auto p = editing("0123456789");
    p->setFrom(2);
    p->setCurrentPosition(8);
    p->push(1);
    p->setFrom(0);
    p->remove();  // the whole text
    // The saved From 2, To 10 and position 8 are all clamped to the now empty text.
    p->pop(2);
    EXPECT_EQ(p->from(), 0);
    EXPECT_EQ(p->to(), 0);
    EXPECT_EQ(p->currentPosition(), 0);

    auto q = editing("abcdef");
    q->setCurrentPosition(-1);
    q->push(1);
    q->setCurrentPosition(2);
    q->insertBefore("XY");
    // The saved position -1 and To 6 come back unchanged although the text grew by two.
    q->pop(2);
    EXPECT_EQ(q->configText(), "abXYcdef");
    EXPECT_EQ(q->currentPosition(), -1);
    EXPECT_EQ(q->to(), 6);
}

TEST_F(ProcessorTest, StackHoldsFourThousandNinetySixStates) {
    auto p = editing("x");
    // Fills the stack exactly, so the next push is the first one refused.
    for (std::size_t i = 0; i < Processor::kStackCapacity; ++i)
        p->push(1);
    EXPECT_EQ(messageOf([&] { p->push(9); }),
              RunTimeException(9, "push", "Stack error", "Stack is full", "").message());
    for (std::size_t i = 0; i < Processor::kStackCapacity; ++i)
        p->pop(1);
    EXPECT_EQ(messageOf([&] { p->pop(10); }),
              RunTimeException(10, "pop", "Stack error", "Stack is empty", "").message());
}

TEST_F(ProcessorTest, ASavedStateKeepsItsPatchAlive) {
    write("patch.txt", "PIECE");
    auto p = editing("abc");
    p->openPatch(1, path("patch.txt"));
    p->push(2);
    // Closing drops only the processor's pointer; the saved state still holds the patch.
    p->closePatch();
    EXPECT_FALSE(p->hasPatch());
    p->pop(3);
    ASSERT_TRUE(p->hasPatch());
    p->setCurrentPosition(0);
    // The restored patch window covers all of "PIECE", inserted after offset 0.
    p->insertPatchAfter(4);
    EXPECT_EQ(p->configText(), "aPIECEbc");
}

TEST_F(ProcessorTest, PatchOperationsWithoutAPatchAreRunTimeErrors) {
    auto p = editing("abc");
    const std::string notOpened = "Patch was not opened. Use openPatch \"file_name\" first";
    EXPECT_EQ(
        messageOf([&] { p->setPatchFrom(5, "x"); }),
        RunTimeException(5, "setPatchFrom", "Can't set variable From", notOpened, "x").message());
    EXPECT_EQ(messageOf([&] { p->setPatchTo(5, "y"); }),
              RunTimeException(5, "setPatchTo", "Can't set variable To", notOpened, "y").message());
    EXPECT_EQ(
        messageOf([&] { p->patchToNextLine(6); }),
        RunTimeException(6, "patchToNextLine", "Can't set variable To", notOpened, "").message());
    EXPECT_EQ(
        messageOf([&] { p->insertPatchAfter(7); }),
        RunTimeException(7, "insertPatchAfter", "Can't insert patch", notOpened, "").message());
    EXPECT_EQ(
        messageOf([&] { p->insertPatchBefore(8); }),
        RunTimeException(8, "insertPatchBefore", "Can't insert patch", notOpened, "").message());
    // No failing call touched the text.
    EXPECT_EQ(p->configText(), "abc");
}

TEST_F(ProcessorTest, LoadAndSaveUseTextModeAndSign) {
    auto p = editing("# cfg\r\nkey=1\r\n");
    EXPECT_EQ(p->configText(), "# cfg\nkey=1\n");
    EXPECT_EQ(p->to(), 12);
    p->save(2, path("saved.ini"));
    // The block goes right after the leading '#' and is built from the checksum of the LF text,
    // and the lines are written back with CR LF.
    const std::string expected =
        "#" + signedfile::signatureBlock(signedfile::checksum("# cfg\nkey=1\n")) +
        " cfg\r\nkey=1\r\n";
    EXPECT_EQ(read("saved.ini"), expected);
    std::int32_t crc = 0;
    EXPECT_EQ(signedfile::checkSignedFile(path("saved.ini"), crc), 0);
    EXPECT_EQ(p->configText(), "# cfg\nkey=1\n");  // the block is never kept in memory

    // Saving over an existing file replaces it and leaves nothing else in the directory.
    p->save(3, path("saved.ini"));
    EXPECT_EQ(read("saved.ini"), expected);
    // Only config.ini and saved.ini remain, so replacing the file leaves no other file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              2);
}

TEST_F(ProcessorTest, SaveFailuresLeaveTheTargetAlone) {
    // With a begin marker in the text, SignedPieces::of gives no value, so save fails before any
    // write.
    auto p = editing("# a\n" + std::string(signedfile::kBeginMarker) + "1\n");
    std::string target = write("kept.ini", "old");
    EXPECT_EQ(messageOf([&] { p->save(4, target); }),
              RunTimeException(4, "save", "Can't remove previous signatures",
                               "Can't find end of the signature!", target)
                  .message());
    // The old target content survives the failed save.
    EXPECT_EQ(read("kept.ini"), "old");

    auto q = editing("# a\n");
    // The directory does not exist, so opening for writing fails with ENOENT's text.
    std::string nowhere = path("no_such_dir") + "\\out.ini";
    EXPECT_EQ(messageOf([&] { q->save(5, nowhere); }),
              RunTimeException(5, "save", "Can't open file for writing",
                               "No such file or directory", nowhere)
                  .message());
}

TEST_F(ProcessorTest, LoadFailureNamesThePath) {
    Processor p("in\\", "out\\", std::nullopt, state_);
    std::string missing = path("missing.ini");
    EXPECT_EQ(messageOf([&] { p.load(3, missing); }),
              RunTimeException(3, "open", "Can't open file for reading",
                               "No such file or directory", missing)
                  .message());
}

namespace {

// A named pipe with a writer that sends one line when someone opens it for reading, so that a
// reader that wrongly reads it gets a text instead of hanging.
class FifoWithWriter {
  public:
    // The child blocks in open until a reader opens the FIFO, then writes one line and exits.
    // SIGPIPE is ignored, so a reader that closes early only makes the write fail.
    explicit FifoWithWriter(const std::string& path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        child_ = ::fork();
        if (child_ == 0) {
            ::signal(SIGPIPE, SIG_IGN);
            int fd = ::open(path.c_str(), O_WRONLY);
            if (fd >= 0 && ::write(fd, "#x\n", 3) != 3)
                _exit(1);
            _exit(0);
        }
    }
    // Kills the child, which stays blocked in open when no reader came, and reaps it.
    ~FifoWithWriter() {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }

  private:
    pid_t child_;
};

}  // namespace

TEST_F(ProcessorTest, NonRegularFilesAreRefusedBeforeReading) {
    Processor p("in\\", "out\\", std::nullopt, state_);
    std::string pipe = path("pipe.ini");
    {
        FifoWithWriter writer(pipe);
        // A FIFO gives EINVAL's text, and the same holds for load, the Patch constructor and
        // checkSignedFile.
        EXPECT_EQ(
            messageOf([&] { p.load(3, pipe); }),
            RunTimeException(3, "open", "Can't open file for reading", "Invalid argument", pipe)
                .message());
    }
    {
        FifoWithWriter writer(path("patch.ini"));
        EXPECT_EQ(messageOf([&] { Patch(path("patch.ini"), 4); }),
                  RunTimeException(4, "openPatch", "Can't get size of the file", "Invalid argument",
                                   path("patch.ini"))
                      .message());
    }
    {
        FifoWithWriter writer(path("signed.ini"));
        std::int32_t crc = 0;
        EXPECT_EQ(signedfile::checkSignedFile(path("signed.ini"), crc), EINVAL);
    }
    // A directory gives EISDIR's text.
    EXPECT_EQ(
        messageOf([&] { p.load(5, dir_.string()); }),
        RunTimeException(5, "open", "Can't open file for reading", "Is a directory", dir_.string())
            .message());
}

// A file the patcher saves tests 0, also when the text after the block starts like a marker.
TEST_F(ProcessorTest, ASavedFileAlwaysTestsWell) {
    // Saving inserts the block after the leading '#', so what follows the block is the begin
    // marker minus its first two characters.
    const std::string firstLine =
        "#" + std::string(signedfile::kBeginMarker.substr(2)) + " comment\nkey=1\n";
    auto p = editing(firstLine);
    p->save(2, path("saved.ini"));
    std::int32_t crc = 0;
    EXPECT_EQ(signedfile::checkSignedFile(path("saved.ini"), crc), 0);
}

TEST_F(ProcessorTest, LogStampsEveryLineAndDumpsOnError) {
    {
        // The block scope destroys the processor, which closes the log before it is read.
        auto p = editing("ab\n", path("trace.log"));
        p->log("one\n");
        // logNumber writes no stamp, and the empty log on the next line writes nothing.
        p->logNumber(-7);
        p->log("");
        // The later stamps show the position as -1.
        p->setCurrentPosition(-1);
        EXPECT_THROW(p->runTimeError(RunTimeException(2, "f", "r", "d", "")), RunTimeException);
    }
    // The log is opened in text mode, so each LF reaches the file as CR LF. Every stamp follows a
    // line end, so the file ends with one.
    const std::string expected =
        "Kernel.load(" + path("config.ini") +
        ") = \"ab\r\n[0-3.0] \" ... Done\r\n[0-3.0] "
        "one\r\n[0-3.0] -7\r\nRuntime exception!!!!!\r\n[0-3.-1] "
        "Run time exception at string #2! Function: f\r\n Reason: 'r'\r\n\t\tDetails: 'd' ''."
        "\r\n[0-3.-1] --Processor dump-------------------------------\r\n"
        "[0-3.-1] --Source path:      'in\\'\r\n"
        "[0-3.-1] --Destination path: 'out\\'\r\n"
        "[0-3.-1] --Config text:      'ab\r\n"
        "[0-3.-1] '\r\n"
        "[0-3.-1] --Is topest:        '1'\r\n"
        "[0-3.-1] --From:             '0'\r\n"
        "[0-3.-1] --To:               '3'\r\n"
        "[0-3.-1] --Current position: '-1'\r\n"
        "[0-3.-1] -----------------------------------------------\r\n"
        "[0-3.-1] ";
    EXPECT_EQ(read("trace.log"), expected);
}

// Whatever the offsets, an operation either works inside the text, raises a run-time error,
// or reports a range fault; it never touches memory outside the text (checked by the sanitizers
// in the test build).
TEST_F(ProcessorTest, RandomOffsetsStayInsideTheText) {
    // The seed is fixed, so every run replays the same operations.
    std::mt19937 random(5);
    auto p = editing("ab\ncd\n\nef\ngh");
    // Offsets from -2 to two past the end of the text.
    auto offset = [&] { return static_cast<int>(random() % (p->configText().size() + 5)) - 2; };
    for (int round = 0; round < 20000; ++round) {
        const int size = static_cast<int>(p->configText().size());
        // Starts over when inserts have grown the text past 200 characters or removes have emptied
        // it.
        if (size > 200 || size == 0) {
            p = editing("ab\ncd\n\nef\ngh");
            continue;
        }
        // From and To are kept within [0, size]; the position may lie out of range, anywhere from
        // -2 to size + 2.
        p->setFrom(std::max(0, std::min(offset(), size)));
        p->setTo(std::max(0, std::min(offset(), size)));
        p->setCurrentPosition(offset());
        try {
            // Each round runs one of nine operations chosen at random.
            switch (random() % 9) {
                case 0:
                    p->toLineBegin();
                    break;
                case 1:
                    p->toLineEnd();
                    break;
                case 2:
                    p->toNextLine();
                    break;
                case 3:
                    p->toPrevLine();
                    break;
                case 4:
                    // The search text is zero to two copies of LF, 'a' or 'b'.
                    p->find(1, std::string(random() % 3, "\nab"[random() % 3]));
                    break;
                case 5:
                    p->insertAfter("x\n");
                    break;
                case 6:
                    p->insertBefore("y");
                    break;
                case 7:
                    p->remove();
                    break;
                case 8:
                    p->push(1);
                    p->setFrom(0);
                    p->setTo(size / 2);
                    p->remove();  // the restored offsets may lie past the end
                    p->pop(2);
                    break;
            }
        } catch (const RunTimeException&) {
        } catch (const std::out_of_range&) {
        }
        // Whatever happened, From and To must still lie within the text.
        const int length = static_cast<int>(p->configText().size());
        EXPECT_LE(p->from(), length);
        EXPECT_LE(p->to(), length);
    }
}
