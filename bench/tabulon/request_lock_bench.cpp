// request-lock-bench: what one request pays for the root's lock when no other request holds
// it: opening the lock file, flock and close, timed over many rounds.
//   request-lock-bench [ROUNDS]
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "suite/tabulon/request_lock.h"

int main(int argc, char** argv) {
    const long rounds = argc > 1 ? std::atol(argv[1]) : 200000;
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("request-lock-bench." + std::to_string(::getpid()));
    fs::create_directories(root / "output");
    const std::string lockFile = tabulon::lockFileOf(root.string());
    const auto begin = std::chrono::steady_clock::now();
    for (long i = 0; i < rounds; ++i) {
        tabulon::RequestLock lock(lockFile, std::chrono::milliseconds(1000));
        if (lock.state() != tabulon::RequestLock::State::Held) {
            std::fprintf(stderr, "request-lock-bench: the lock was not taken\n");
            return 1;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("uncontended request lock: %.2f us per request (%ld rounds)\n",
                seconds * 1e6 / static_cast<double>(rounds), rounds);
    fs::remove_all(root);
    return 0;
}
