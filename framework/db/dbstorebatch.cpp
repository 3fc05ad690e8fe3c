#include "dbstorebatch.h"

#include "dblog.h"

#include <exception>

namespace {

QString ErrorText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

TDbStoreBatch::TDbStoreBatch(TMyADOConnection &conn, TFailed onError)
    : FConn(conn), FOnError(std::move(onError))
{}

TDbStoreBatch::~TDbStoreBatch()
{
    Flush();
}

void TDbStoreBatch::Add(TStore store, TAnswer answer, TFailed failed)
{
    FEntries.push_back({std::move(store), std::move(answer), std::move(failed)});
    try {
        if (!FTrans)
            FTrans = std::make_unique<TDbTransaction>(FConn);
        FEntries.back().Store();
    } catch (...) {
        qCWarning(lcDb).noquote() << "a write of a batch failed, the batch is retried write by write:"
                                  << ErrorText(std::current_exception());
        FTrans.reset();  // rolls the batch back
        RetryAlone();
    }
}

void TDbStoreBatch::Flush() noexcept
{
    if (!FTrans) {
        // Only RetryAlone leaves entries without a transaction, and it
        // settles them all.
        FEntries.clear();
        return;
    }
    std::unique_ptr<TDbTransaction> trans = std::move(FTrans);
    std::vector<TEntry> entries = std::move(FEntries);
    FEntries.clear();
    try {
        trans->Commit();
    } catch (...) {
        const QString why = ErrorText(std::current_exception());
        if (FOnError)
            FOnError(why);
        for (TEntry &e : entries)
            Fail(e, why);
        return;
    }
    for (TEntry &e : entries)
        Answer(e);
}

void TDbStoreBatch::RetryAlone() noexcept
{
    std::vector<TEntry> entries = std::move(FEntries);
    FEntries.clear();
    bool reported = false;
    for (TEntry &e : entries) {
        try {
            TDbTransaction trans(FConn);
            e.Store();
            trans.Commit();
        } catch (...) {
            const QString why = ErrorText(std::current_exception());
            if (FOnError && !reported)
                FOnError(why);
            reported = true;
            Fail(e, why);
            continue;
        }
        Answer(e);
    }
}

void TDbStoreBatch::Answer(TEntry &entry) noexcept
{
    ++FAnswered;
    try {
        if (entry.Answer)
            entry.Answer();
    } catch (...) {
        qCWarning(lcDb).noquote() << "an answer after the commit failed:"
                                  << ErrorText(std::current_exception());
    }
}

void TDbStoreBatch::Fail(TEntry &entry, const QString &error) noexcept
{
    ++FFailed;
    try {
        if (entry.OnFailed)
            entry.OnFailed(error);
    } catch (...) {
    }
}
