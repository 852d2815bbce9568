/*
 * Implements the process-wide logger. conditional_set parks a source position in thread-local
 * storage, and log() formats the text, takes and clears that position, and passes the record to
 * write(). write() sends the formatted line to ACE's logger and then to a snapshot of the
 * listeners. Language templates are loaded lazily under the same mutex that guards the listener
 * list.
 */
#include "suite/ktbmain/ktb_log_msg.h"

#include <ace/Log_Msg.h>
#include <ace/Log_Record.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Like ACE's own logger, the position given by conditional_set belongs to the thread that
// gave it, so records of two threads never swap positions.
thread_local KTB_Log_Record pending;
// Set by conditional_set and reset by the next log() call, so one position never reaches a second
// record.
thread_local bool pendingSet = false;

}  // namespace

KTB_Log_Msg* KTB_Log_Msg::instance() {
    // A function-local static is initialised once, even when several threads call instance() at
    // the same time.
    static KTB_Log_Msg logger;
    return &logger;
}

void KTB_Log_Msg::conditional_set(const char* file, int line, int status, int error) {
    pending.file = file != nullptr ? file : "";
    pending.line = line;
    pending.status = status;
    pending.error = error;
    pendingSet = true;
}

// The text is formatted in two passes: the first measures the length and the second writes the
// characters.
void KTB_Log_Msg::log(ACE_Log_Priority priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes `args`, so the second pass needs its own copy.
    va_copy(again, args);
    int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative size (a format error) gives an empty text; no second pass is made.
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);

    KTB_Log_Record record;
    // The position is taken and then cleared whether or not it was set, so it applies to this
    // record only.
    if (pendingSet)
        record = pending;
    pendingSet = false;
    pending = KTB_Log_Record{};
    record.priority = priority;
    record.text = std::move(text);
    write(std::move(record));
}

void KTB_Log_Msg::write(KTB_Log_Record record) {
    // Listeners are copied under the lock and called after it is released. A listener may then add
    // or remove listeners without blocking on mutex_, and the shared_ptr copies keep removed ones
    // alive until their call ends.
    std::vector<std::shared_ptr<KTB_Log_Listener>> listeners;
    {
        std::lock_guard lock(mutex_);
        listeners = listeners_;
    }
    ACE_Log_Msg* ace = ACE_LOG_MSG;
    // ACE's own position is set only when the record has one.
    if (!record.file.empty()) {
        ace->conditional_set(record.file.c_str(), record.line, record.status, record.error);
    }
    // The text is data: it goes through "%C" and never serves as ACE's format.
    ace->log(record.priority, ACE_TEXT("%C"), layout(record).c_str());
    for (const auto& listener : listeners)
        listener->record(record);
}

// Example: priority LM_INFO with text "second 2" and no file gives "LM_INFO: second 2\n". Text
// that already ends in a newline gets none added.
std::string KTB_Log_Msg::layout(const KTB_Log_Record& record) {
    std::string out = ACE_Log_Record::priority_name(record.priority);
    if (!record.file.empty()) {
        out += ' ' + record.file + ':' + std::to_string(record.line) + " status " +
               std::to_string(record.status) + " error " + std::to_string(record.error);
    }
    out += ": " + record.text;
    if (out.empty() || out.back() != '\n')
        out += '\n';
    return out;
}

std::string KTB_Log_Msg::get_lang_template(const char* id, int reload) {
    std::lock_guard lock(mutex_);
    // Loads when nothing is loaded yet and either no path is set or the caller asks for a reload.
    // After a failed load with a path set, only reload != 0 tries again.
    if (!languageLoaded_ && (reload != 0 || languagePath_.empty())) {
        if (languagePath_.empty())
            languagePath_ = ktb::defaultLanguageFilePath();
        languageLoaded_ = language_.load(languagePath_);
    }
    std::string key = id != nullptr ? id : "";
    // An unknown or null id returns the key itself (the empty string for null).
    return language_.find(key).value_or(key);
}

void KTB_Log_Msg::set_language_file(const std::string& windowsPath) {
    std::lock_guard lock(mutex_);
    languagePath_ = windowsPath;
    // Loads at once; languageLoaded_ stays false when the file cannot be read or has a bad line.
    languageLoaded_ = language_.load(languagePath_);
}

void KTB_Log_Msg::add_listener(std::shared_ptr<KTB_Log_Listener> listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

void KTB_Log_Msg::remove_listener(const std::shared_ptr<KTB_Log_Listener>& listener) {
    std::lock_guard lock(mutex_);
    // Removes every entry equal to `listener`, including duplicates.
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}
