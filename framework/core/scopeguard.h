#pragma once
// An undo step for a scope that an exception may leave: TOnFailure runs it
// only when the scope is left by an exception, so a function restores its
// state on failure without a catch-all. The error that unwinds the scope is
// the one the caller must see: a step that fails itself is logged and
// dropped.
//
//     dest.Edit();
//     TOnFailure cancel([&] { dest.Cancel(); });
//     ...  // may throw
//     dest.Post();

#include "corelog.h"

#include <exception>
#include <utility>

// Runs an undo step from a destructor: nothing may leave it, and the error
// that unwinds the scope is the one the caller must see.
template <class TStep>
void RunUndoStep(TStep &&step) noexcept
{
    try {
        step();
    } catch (const std::exception &e) {
        qCWarning(lcCore) << "an undo step failed:" << e.what();
    } catch (...) {
        // Not a standard exception; the first error still goes on.
        qCWarning(lcCore) << "an undo step failed";
    }
}

template <class TUndo>
class TOnFailure {
public:
    explicit TOnFailure(TUndo undo) : FUndo(std::move(undo)), FUnwinding(std::uncaught_exceptions()) {}
    TOnFailure(const TOnFailure &) = delete;
    TOnFailure &operator=(const TOnFailure &) = delete;
    ~TOnFailure()
    {
        if (std::uncaught_exceptions() > FUnwinding)
            RunUndoStep(FUndo);
    }

private:
    TUndo FUndo;
    int FUnwinding;
};
