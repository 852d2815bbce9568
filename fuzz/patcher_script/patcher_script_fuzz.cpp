// Fuzz target: a patch script through the real driver (parser, engine, commands, patch files,
// save), against a small input folder; every file the run saves tests 0.
#include <fcntl.h>
#include <unistd.h>

#include <ace/Object_Manager.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_folder.h"
#include "patcher/driver.h"
#include "signedfile/signature_format.h"
#include "signedfile/signed_text.h"

namespace {

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Setup {
    Setup() : folder("patcher") {
        // The console lines of each run would drown libFuzzer's own.
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
        std::filesystem::create_directories(folder.path() / "in");
        const std::string config = "# settings\n[main]\nkey = 1\n# --\nother = 2\n";
        writeFile(folder.path() / "in" / "plain.ini", config);
        writeFile(folder.path() / "in" / "signed.ini", *signedfile::signText(config));
        writeFile(folder.path() / "in" / "patch.txt", "head\n#--\nx=1\ny=2\n#--\ntail\n");
    }
    ACE_OS_Object_Manager osObjectManager;
    ACE_Object_Manager objectManager;
    fuzz::ScratchFolder folder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    std::string_view script(reinterpret_cast<const char*>(data), size);
    // Paths are joined to the run's folders; ".." would let a script write anywhere.
    if (script.find("..") != std::string_view::npos)
        return 0;
    const bool checkSignatures = !script.empty() && (script[0] & 1);
    const auto& root = setup.folder.path();
    std::filesystem::remove_all(root / "out");
    std::filesystem::create_directories(root / "out");
    writeFile(root / "script.cfg", script);

    std::string program = "qxpather", option = "-s", config = (root / "script.cfg").string(),
                in = (root / "in").string(), out = (root / "out").string(),
                log = (root / "run.log").string();
    char* withCheck[] = {program.data(), option.data(), config.data(), in.data(),
                         out.data(),     log.data(),    nullptr};
    char* without[] = {program.data(), config.data(), in.data(), out.data(), log.data(), nullptr};
    patcher::runPatcher(checkSignatures ? 6 : 5, checkSignatures ? withCheck : without);

    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "out")) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream saved(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(saved), {}};
        std::int32_t crc = 0;
        const int code = signedfile::checkSignedText(bytes, crc);
        // A text with an end marker of its own is signed but tests -2, as it always has.
        const bool strayEnd =
            bytes.find(signedfile::kEndMarker) != bytes.rfind(signedfile::kEndMarker);
        FUZZ_CHECK(code == (strayEnd ? signedfile::kSignatureTwoBlocks : signedfile::kSignatureOk),
                   "a saved file does not test well");
    }
    return 0;
}
