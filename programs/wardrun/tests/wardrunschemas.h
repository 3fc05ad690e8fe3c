#pragma once
// The console's whole schema (framework, device management, door access,
// console) as its tests and benchmarks register it.

#include "dbschema.h"
#include "dbtestenv.h"
#include "dmschema.h"
#include "dwschema.h"
#include "wardrunschema.h"

inline void RegisterWardrunSchemas(TSchemaRegistry &registry)
{
    RegisterFrameworkSchema(registry);
    RegisterDMSchema(registry);
    RegisterDWSchema(registry);
    RegisterWardrunSchema(registry);
}

// A fresh database of the console's whole schema on engine (benchmarks).
inline TTestDatabase NewWardrunDatabase(TDbEngine engine)
{
    TSchemaRegistry registry;
    RegisterWardrunSchemas(registry);
    return NewTestDatabase(engine, &registry);
}
