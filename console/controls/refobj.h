#pragma once
// The caller's object of a list or panel item (RefObj): a pointer that
// remembers the type it was given as, so that reading it back as another
// type yields null instead of a wrong object. The control never owns it:
// whoever gives it keeps it alive while the item holds it, and frees it
// (TMyListRecords keeps the records of a list's rows).

#include <cstddef>
#include <typeinfo>

class TRefObj {
public:
    TRefObj() = default;
    TRefObj(std::nullptr_t) {}
    template <class T>
    TRefObj(T *object)
        : FObject(const_cast<void *>(static_cast<const void *>(object))), FType(object ? &typeid(T) : nullptr)
    {}

    // The object when it was given as a T (const or not), else null.
    template <class T>
    T *As() const
    {
        return FType && *FType == typeid(T) ? static_cast<T *>(FObject) : nullptr;
    }
    bool IsNull() const { return !FObject; }
    explicit operator bool() const { return FObject != nullptr; }
    // The same object, whatever the type it was given as.
    friend bool operator==(const TRefObj &a, const TRefObj &b) { return a.FObject == b.FObject; }

private:
    void *FObject = nullptr;
    const std::type_info *FType = nullptr;
};
