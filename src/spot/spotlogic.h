#pragma once
// What the spot window decides without any widget: the frequency typed, the
// band's edges, and the remote command line of a DX-cluster spot.

#include <QString>

#include "db/eventstore.h"
#include "db/slotmodel.h"

namespace SpotLogic {

// The number a typed frequency starts with: ASCII digits, optionally a period
// and more digits ("14074.5 kHz" -> 14074.5). Anything else at the start,
// blanks and signs included, gives 0.
double frequencyValue(const QString& text);

// True when the typed frequency lies within the band's edges; a band without
// edges (the satellite) and an unknown band take anything.
bool withinBand(const QString& bandLabel, const QString& typed);

// The longest frequency or comment a spot takes (the slot table's column width).
constexpr int kMaxTextLength = 255;

// Why a spot text cannot go out, in Spanish (`what` names it: "La frecuencia",
// "El comentario"); empty when it can. A cluster session is line-based, so no
// control character (NUL, CR, LF, tab...) may reach it.
QString textProblem(const QString& what, const QString& text);

// A failure of the spot's remote command, as the operator reads it. `sshReason`
// is the SSH layer's own (Spanish) text; when the command may have gone out
// before the failure, a second press is to be a choice, not an accident.
QString spotFailure(const QString& sshReason, bool mayHaveRun);

// One argument for the POSIX shell that runs the remote command.
QString shellQuoted(const QString& text);

// The cluster settings a spot is sent with, as Preferencias stores them.
using ClusterSettings = EventSettings::Cluster;

// The remote command line of a spot by `operatorCall`.
QString spotCommand(const ClusterSettings& cluster, const QString& operatorCall,
                    const QString& frequency, const QString& comment);

}  // namespace SpotLogic
