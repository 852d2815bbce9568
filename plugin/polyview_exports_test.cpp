// Loads the plug-in the way a host viewer does and talks to it through dlsym() only.
#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "plugin/polyview_exports.h"

namespace {

class PolyviewLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test opens the library afresh, and TearDown closes it again.
        handle_ = dlopen("libPolyview.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle_)
            dlclose(handle_);
    }

    template <typename T>
    T function(const char* name) {
        void* symbol = dlsym(handle_, name);
        // A missing symbol counts as a test failure and comes back as null, which each caller
        // checks before calling.
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<T>(symbol);
    }

    void* handle_ = nullptr;
};

TEST_F(PolyviewLibrary, DescribesTheReport) {
    char buffer[PolyviewRequestCapacity];
    // Filling the buffer with 'x' shows that each copy writes its own terminating NUL.
    std::memset(buffer, 'x', sizeof buffer);
    auto getSymbolicName = function<char* (*)(char*)>("GetSymbolicName");
    ASSERT_NE(getSymbolicName, nullptr);
    EXPECT_EQ(getSymbolicName(buffer), buffer);
    EXPECT_STREQ(buffer, "poly_view");

    auto getTitle = function<void (*)(char*)>("GetTitle");
    ASSERT_NE(getTitle, nullptr);
    getTitle(buffer);
    EXPECT_STREQ(buffer, "Poly-View");

    auto getDescription = function<void (*)(char*)>("GetDescription");
    ASSERT_NE(getDescription, nullptr);
    getDescription(buffer);
    EXPECT_STREQ(buffer, "Poly-View report...");
}

TEST_F(PolyviewLibrary, FormPointersStayNull) {
    for (const char* name : {"PolyviewDlg", "QXMIPAddrEdit", "QXMHistoryWindow"}) {
        SCOPED_TRACE(name);
        void* symbol = dlsym(handle_, name);
        ASSERT_NE(symbol, nullptr);
        // dlsym of a data symbol gives the variable's address, so it is dereferenced to read the
        // pointer itself.
        EXPECT_EQ(*static_cast<void**>(symbol), nullptr);
    }
}

// Plays the operator inside a Qt host: answers every modal window that RunReport opens and
// notes what it said (a message box's caption, text and any icon). A message box is closed with OK;
// the parameters dialog is handed to `onDialog` the first time (which may edit it and press OK) and
// cancelled after that.
class Operator {
  public:
    using DialogAction = std::function<void(QDialog*)>;

    explicit Operator(DialogAction onDialog = {}) : onDialog_(std::move(onDialog)) {
        // The timer ticks every 10 ms on this thread, so it also fires inside the modal loops that
        // RunReport starts and answers the windows from there.
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(10);
    }

    const std::vector<std::string>& seen() const { return seen_; }

  private:
    void answer() {
        // Between modal windows nothing is active, and the tick does nothing.
        QWidget* window = QApplication::activeModalWidget();
        if (!window)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(window)) {
            seen_.push_back((box->windowTitle() + " | " + box->text()).toStdString() +
                            (box->icon() == QMessageBox::Warning ? " (warning icon)" : ""));
            box->reject();
            return;
        }
        // For windows other than message boxes the object name is recorded, such as PolyviewDlg.
        seen_.push_back(window->objectName().toStdString());
        auto* dialog = qobject_cast<QDialog*>(window);
        // answered_ keeps the same dialog from reaching onDialog_ again on a later tick; a
        // QPointer turns null once its dialog is destroyed.
        if (dialog && onDialog_ && answered_ != dialog) {
            answered_ = dialog;
            onDialog_(dialog);
        } else if (dialog) {
            dialog->reject();
        } else {
            window->close();
        }
    }

    DialogAction onDialog_;
    QTimer timer_;
    QPointer<QDialog> answered_;
    std::vector<std::string> seen_;
};

class RunReportInQtHost : public PolyviewLibrary {
  protected:
    static void SetUpTestSuite() {
        // The dialog keeps address histories in the user's settings; keep them out of $HOME.
        qputenv("XDG_CONFIG_HOME", QDir::temp().filePath("polyview-exports-test").toUtf8());
        static int argc = 1;
        static char name[] = "PolyviewHost";
        static char* argv[] = {name, nullptr};
        // Made once for the whole suite, because only one Qt application can exist at a time and
        // RunReport must find it as the host's own.
        application_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete application_;
        application_ = nullptr;
    }

    int runReport(char* request) {
        auto run = function<int (*)(char*)>("RunReport");
        // -2 marks a missing entry point, a value that RunReport itself never returns.
        return run ? run(request) : -2;
    }

    static QApplication* application_;
};

QApplication* RunReportInQtHost::application_ = nullptr;

TEST_F(RunReportInQtHost, MalformedRequestIsReportedAndLeftAlone) {
    const struct {
        const char* id;
        const char* request;
        const char* message;
    } cases[] = {
        {"empty", "", "PolyviewHost | Error in request string: '?' symbol expected!"},
        {"noQuestionMark", "protocol=tcp",
         "PolyviewHost | Error in request string: '?' symbol expected!"},
        {"keyAtEnd", "?protocol", "PolyviewHost | Error in request string: '=' symbol expected!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        char buffer[PolyviewRequestCapacity] = {};
        std::strcpy(buffer, c.request);
        Operator op;
        EXPECT_EQ(runReport(buffer), -1);
        // A refused request must come back unchanged.
        EXPECT_STREQ(buffer, c.request);
        // The caption part is PolyviewHost, the name the test gave its QApplication.
        EXPECT_EQ(op.seen(), std::vector<std::string>{c.message});
    }
}

TEST_F(RunReportInQtHost, CancelLeavesTheRequestAlone) {
    char buffer[PolyviewRequestCapacity] = "?protocol=tcp&service=ftp";
    Operator op;
    EXPECT_EQ(runReport(buffer), 0);
    EXPECT_STREQ(buffer, "?protocol=tcp&service=ftp");
    for (const std::string& window : op.seen())
        EXPECT_EQ(window.find("Error"), std::string::npos) << window;
    // The plug-in used the host's application and neither replaced it nor destroyed it.
    EXPECT_EQ(QApplication::instance(), application_);
}

#ifdef POLYVIEW_WITH_DIALOG

// Presses the dialog's OK button, as the operator would.
void pressOk(QDialog* dialog) {
    // bOK is the object name of the dialog's OK button.
    auto* ok = dialog->findChild<QPushButton*>("bOK");
    ASSERT_NE(ok, nullptr);
    ok->click();
}

TEST_F(RunReportInQtHost, OkOverwritesTheRequestWithTheNewUrl) {
    char buffer[PolyviewRequestCapacity] =
        "?period_from=20040229123000&period_to=22220101000000&adapters_list=(eth0,ppp0)"
        "&adapter_name=ppp0&protocol=tcp&service=ftp&source_address_mask=10.1.*.*"
        "&dest_host_mask=gw*";
    Operator op(pressOk);
    EXPECT_EQ(runReport(buffer), 1);
    // The new URL puts the keys in a fixed order, leaves out adapters_list, and writes the masks
    // that were never set as empty values.
    EXPECT_STREQ(buffer,
                 "/cgi-bin/Tabulon.exe?report_name=poly_view&period_from=20040229123000"
                 "&period_to=22220101000000&adapter_name=ppp0&protocol=tcp&service=ftp"
                 "&source_host_mask=&source_address_mask=10.1.*.*&dest_host_mask=gw*"
                 "&dest_address_mask=");
    // Only the parameters dialog appeared, and no message box.
    EXPECT_EQ(op.seen(), std::vector<std::string>{"PolyviewDlg"});
}

TEST_F(RunReportInQtHost, RequestThatDoesNotFitIsRefusedAndLeftAlone) {
    const char* request = "?period_from=20040229123000&period_to=20040301000000";
    char buffer[PolyviewRequestCapacity] = {};
    std::strcpy(buffer, request);
    Operator op([](QDialog* dialog) {
        auto* host = dialog->findChild<QLineEdit*>("edSrcHost");
        ASSERT_NE(host, nullptr);
        // A host mask of 4096 characters on its own already fills the whole buffer, so the URL
        // cannot fit.
        host->setText(QString(PolyviewRequestCapacity, 'h'));
        pressOk(dialog);
    });
    EXPECT_EQ(runReport(buffer), 0);
    EXPECT_STREQ(buffer, request);
    const std::string emptyUrl =
        "/cgi-bin/Tabulon.exe?report_name=poly_view&period_from=&period_to=&adapter_name="
        "&protocol=&service=&source_host_mask=&source_address_mask=&dest_host_mask="
        "&dest_address_mask=";
    // Expected length: the empty URL, plus the two fourteen-digit periods taken from the request,
    // plus the 4096 'h' characters of the host mask.
    const std::string url = std::to_string(emptyUrl.size() + 2 * 14 + PolyviewRequestCapacity);
    // The too-long message is the only one shown with a warning icon; the parse-error box in the
    // earlier test has none.
    EXPECT_EQ(op.seen(),
              (std::vector<std::string>{
                  "PolyviewDlg", "PolyviewHost | Error: The new request string is too long (" +
                                     url + " characters, at most 4095)! (warning icon)"}));
}

#endif

}  // namespace
