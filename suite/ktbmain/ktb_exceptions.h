// The exception family of the task framework. Services throw these out of their initialisation
// and hooks; the hosting runner catches KTB_BaseException and reports message().
#pragma once

#include <string>

class KTB_BaseException {
  public:
    explicit KTB_BaseException(std::string message) : message_(std::move(message)) {}
    virtual ~KTB_BaseException() = default;
    virtual std::string message() const { return message_; }

  private:
    std::string message_;
};

// A failure the service may recover from on the next request.
class KTB_ErrorException : public KTB_BaseException {
  public:
    using KTB_BaseException::KTB_BaseException;
};

// A failure after which the service must not go on.
class KTB_FatalErrorException : public KTB_BaseException {
  public:
    using KTB_BaseException::KTB_BaseException;
};

// A service could not be initialised; the runner does not keep it.
class KTB_BadServiceInitializationException : public KTB_ErrorException {
  public:
    using KTB_ErrorException::KTB_ErrorException;
};
