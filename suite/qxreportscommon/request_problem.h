// A value of a request that the report cannot use: the user's mistake, answered as a refused
// request (the page again, with what is wrong beside the field), never as a failure.
#pragma once

#include <string>
#include <vector>

#include "suite/ktbmain/ktb_exceptions.h"

namespace qxreports {

struct RequestProblem {
    // The request key the value came under ("protocol"), or empty for the request as a whole.
    std::string key;
    // What is wrong, a sentence for the user that does not repeat the key.
    std::string message;

    bool operator==(const RequestProblem&) const = default;
};

using RequestProblems = std::vector<RequestProblem>;

// Thrown by a data service for a filter value that cannot mean anything (a malformed stamp, an
// unknown protocol, a period that ends before it starts). message() reads
// "Bad request value: KEY: WHAT".
class RequestValueError : public KTB_ErrorException {
  public:
    explicit RequestValueError(RequestProblem problem)
        : KTB_ErrorException("Bad request value: " + problem.key + ": " + problem.message),
          problem_(std::move(problem)) {}

    const RequestProblem& problem() const { return problem_; }

  private:
    RequestProblem problem_;
};

}  // namespace qxreports
