#pragma once
// The device-icon seed: one picture per kind of device (drawn by the
// program's own code at build time) in DM_DeviceIcon, and the catalogue's
// models that have no icon pointed at the picture of their kind, so that a
// new database shows its devices with pictures in the device tree. Running
// it again changes nothing; an icon an installer gave a model stays.

class TMyADOConnection;
class TSchemaRegistry;

void SeedDMDeviceIcons(TMyADOConnection &conn);
// Registers the part "deviceicons" (no tables of its own: they are the
// device model's).
void RegisterDMIconSchema(TSchemaRegistry &registry);
