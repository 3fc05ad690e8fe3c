#pragma once
// The controllers' counters the database keeps of its own rows: the pass
// events taken in (EventCount_UpLoaded) and the cards authorised for the
// controller (CardCount_CPTotal, CardCount_CPDownloaded and
// CardCount_CPUnDownloaded; a card waiting to be deleted from the
// controller is no longer authorised). The counters a controller reports of
// itself are not these.
//
// Every writer of pass records or authorisations names the controllers it
// changed; their counters are counted again once, as the last work of its
// transaction (at once outside one).

#include <QString>
#include <QStringList>

class TMyADOConnection;

// Counts again the counters of the controllers given (all when the list is
// empty) and writes those that differ, in one transaction.
void RefreshDWDeviceCounters(TMyADOConnection &conn, const QStringList &deviceIDs = {});
// The controller's rows changed: its counters are counted again before the
// commit of the open transaction.
void DWDeviceCountersChanged(TMyADOConnection &conn, const QString &deviceID);
// Rows of any controller changed.
void DWAllDeviceCountersChanged(TMyADOConnection &conn);
