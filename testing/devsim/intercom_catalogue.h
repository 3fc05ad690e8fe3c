#pragma once
// Parameter stores of simulated intercom units seeded from the device
// model catalogue that new databases are filled from, so that a simulated
// device holds every parameter its model's table defines, with the
// catalogue's defaults as the device's current values.
//
//   TSimIntercom ipc(dev);
//   ipc.AddIPUnit("QV-R10", SimCatalogueParams("QV-R10"));

#include "intercom_device.h"

// The parameters of the model's parameter table (empty for a model without
// one, or a name the catalogue does not hold). Values as a device would
// hold the defaults: integers big-endian in their length, texts padded with
// blanks, dates 1 January 2011, versions 1.1.1, serial numbers RW-00000001.
std::vector<TSimParamDef> SimCatalogueParams(const QString &modelName);
