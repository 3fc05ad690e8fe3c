#pragma once
// The controllers' counters the database keeps of its own rows: the pass
// events taken in (EventCount_UpLoaded) and the cards authorised for the
// controller (CardCount_CPTotal, CardCount_CPDownloaded and
// CardCount_CPUnDownloaded; a card waiting to be deleted from the
// controller is no longer authorised). The counters a controller reports of
// itself are not these.
//
// Every writer of pass records or authorisations tells what it changed, and
// the counters follow as the last work of its transaction (at once outside
// one): the events by the rows the writer added or deleted (a controller
// holds many), the cards counted again.

#include <QString>
#include <QStringList>

class TMyADOConnection;

// Counts again both kinds of counters of the controllers given (all when
// the list is empty) and writes those that differ, in one transaction.
void RefreshDWDeviceCounters(TMyADOConnection &conn, const QStringList &deviceIDs = {});
// The writer added (delta > 0) or deleted pass records of the controller.
void DWDeviceEventsChanged(TMyADOConnection &conn, const QString &deviceID, int delta);
// The writer changed authorisations of the controller.
void DWDeviceCardsChanged(TMyADOConnection &conn, const QString &deviceID);
// Rows of any controller changed: all are counted again.
void DWAllDeviceCountersChanged(TMyADOConnection &conn);
