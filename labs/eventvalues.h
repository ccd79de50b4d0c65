#pragma once
// The settings of one lab event: how TabEventos keeps them and the ranges the event
// editor shows. One table serves the store, the editor, loading and lab packs, so a
// value the editor cannot show never reaches the kit or the store.
#include "link/kittypes.h"

#include <QVariant>
#include <cstdint>

class TFDQuery;

// The settings of one event as the editor shows them and TabEventos keeps them.
// The defaults are those of the editor's controls at load.
struct TEventValues {
    int BuzFreq = 0;
    int BuzTime = 0;
    int LedColor = 1; // "LED Verde"
    int LedTime = 500;
    int LedFreq = 0;
    int PgCarMov = 0; // PARADO
    int PgCarTime = 1;
    int PgCarVel = 100;
    int PgCarCurve = 100;

    bool operator==(const TEventValues&) const = default;
};

// One settings column: its name in TabEventos, the lab whose panel shows it and the
// range of its control. A list's out-of-range index shows the list's first item; a
// box or slider shows the nearest end of its range.
struct TEventColumn {
    const char* name;
    int TEventValues::*member;
    enZvoraContext lab;
    int minimum;
    int maximum;
    bool listIndex;
};

inline constexpr TEventColumn kEventColumns[] = {
    {"BuzFreq", &TEventValues::BuzFreq, ZVORA_LABBUZZER, 0, 23, true},
    {"BuzTime", &TEventValues::BuzTime, ZVORA_LABBUZZER, 0, 3000, false},
    {"LedColor", &TEventValues::LedColor, ZVORA_LABLED, 0, 2, true},
    {"LedTime", &TEventValues::LedTime, ZVORA_LABLED, 500, 10000, false},
    {"LedFreq", &TEventValues::LedFreq, ZVORA_LABLED, 0, 16, false},
    {"PgCarMov", &TEventValues::PgCarMov, ZVORA_LABPROG, 0, 6, true},
    {"PgCarTime", &TEventValues::PgCarTime, ZVORA_LABPROG, 1, 120, false},
    {"PgCarVel", &TEventValues::PgCarVel, ZVORA_LABPROG, 1, 100, false},
    {"PgCarCurve", &TEventValues::PgCarCurve, ZVORA_LABPROG, 50, 200, false},
};

// The column of that name, or null.
const TEventColumn* EventColumn(const QString& name);
bool InEditorRange(const TEventColumn& column, qint64 value);
// A stored value as the editor shows it (and as the kit then receives it).
int EditorValue(const TEventColumn& column, qint64 stored);
// The settings of the current row of a TabEventos selection, as the editor shows them.
TEventValues EventValuesOfRow(const TFDQuery& row);

// Events a file of the lab may hold: the kit numbers a buzzer or LED file's events
// with one byte; programmed-car files are stepped here and only need to stay usable.
int MaxFileEvents(enZvoraContext labType);
// The Portuguese refusal for a file that would pass that limit.
QString TooManyEventsText(enZvoraContext labType);
