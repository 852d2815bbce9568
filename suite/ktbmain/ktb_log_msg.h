// The process-wide logger of the suite. Records go to ACE's logger of the calling thread (by
// default the standard error stream) and to every listener that a runner adds, for example
// one that keeps a log file. It also hands out the message templates of the language file.
#pragma once

#include <ace/Log_Priority.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "suite/ktbmain/language_file.h"

// One log record, with the source position and error number given by conditional_set (empty
// file, line 0, status 0 and error 0 when the record had none).
struct KTB_Log_Record {
    ACE_Log_Priority priority = LM_INFO;
    std::string file;
    int line = 0;
    int status = 0;
    int error = 0;
    std::string text;
};

// Receives every record the logger writes.
class KTB_Log_Listener {
  public:
    virtual ~KTB_Log_Listener() = default;
    virtual void record(const KTB_Log_Record& record) = 0;
};

class KTB_Log_Msg {
  public:
    static KTB_Log_Msg* instance();

    // Attaches a source position, an operation status and an error number to the next record
    // that the calling thread writes.
    void conditional_set(const char* file, int line, int status, int error);

    // Writes one record, formatted printf-style, at an ACE priority.
    void log(ACE_Log_Priority priority, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // The text of message template `id` in the current language; the identifier itself when
    // the language file has no such template. `reload` other than 0 reads the language file
    // again when it has not been read yet or could not be read.
    std::string get_lang_template(const char* id, int reload);

    // Uses another language file from now on (the installation's file by default).
    void set_language_file(const std::string& windowsPath);

    void add_listener(std::shared_ptr<KTB_Log_Listener> listener);
    void remove_listener(const std::shared_ptr<KTB_Log_Listener>& listener);

    // The layout of a record on ACE's logger:
    // "LM_ERROR file:line status -1 error 2: text" ("LM_INFO: text" without a position).
    static std::string layout(const KTB_Log_Record& record);

  private:
    KTB_Log_Msg() = default;
    void write(KTB_Log_Record record);

    std::mutex mutex_;
    std::vector<std::shared_ptr<KTB_Log_Listener>> listeners_;
    ktb::LanguageFile language_;
    std::string languagePath_;
    bool languageLoaded_ = false;
};
