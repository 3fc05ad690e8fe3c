#pragma once
// The silent abort of the current action: thrown after the operator has
// been told why (ShowErrorAndAbort), ended by the application's event
// dispatch without a second report.

#include <exception>

class EAbort : public std::exception {
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};
