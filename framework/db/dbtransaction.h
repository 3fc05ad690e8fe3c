#pragma once
// The one way to run database work in a transaction: the guard begins in
// its constructor (a savepoint when a transaction is already open), and
// rolls back in its destructor unless Commit() ran. Move-only, so a helper
// can hand an open transaction back to its caller.
//
//     TDbTransaction trans(conn);
//     conn.ExecSQL(...);
//     trans.Commit();

#include "dbconnection.h"

class TDbTransaction {
public:
    explicit TDbTransaction(TMyADOConnection &conn) : FConn(&conn) { FConn->BeginTrans(); }
    TDbTransaction(TDbTransaction &&other) noexcept : FConn(other.FConn) { other.FConn = nullptr; }
    TDbTransaction &operator=(TDbTransaction &&other) noexcept
    {
        if (this != &other) {
            Rollback();
            FConn = other.FConn;
            other.FConn = nullptr;
        }
        return *this;
    }
    TDbTransaction(const TDbTransaction &) = delete;
    TDbTransaction &operator=(const TDbTransaction &) = delete;
    ~TDbTransaction() { Rollback(); }

    // Throws with the driver's message after rolling the work back; the
    // guard is spent either way.
    void Commit()
    {
        TMyADOConnection *conn = FConn;
        FConn = nullptr;
        if (!conn)
            return;
        try {
            conn->CommitTrans();
        } catch (...) {
            conn->RollbackTrans();  // the failed commit left its level open
            throw;
        }
    }
    // Ends the transaction now; also what the destructor does.
    void Rollback() noexcept
    {
        if (FConn)
            FConn->RollbackTrans();
        FConn = nullptr;
    }
    bool Active() const { return FConn != nullptr; }

private:
    TMyADOConnection *FConn;
};
