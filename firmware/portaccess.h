#pragma once
// Why this user cannot open a serial port, in words a student or a teacher can
// act on: the port, the group that owns it and the command that adds the user to
// it, or that another program holds it.
#include <QString>
#include <sys/types.h>

struct TPortProblem {
    enum TKind { NONE, NO_PERMISSION, BUSY };
    TKind kind = NONE;
    QString device; // the device's full path
    QString group; // the group that owns the device
    QString user; // who this process runs as
    bool joinedNotActive = false; // in the group already, but not in this session yet
};

// The name of the account `uid`, or the number when it has none.
QString UserName(uid_t uid);
// The device of a port name as the serial library reads it: a bare name is a node under /dev.
QString PortDevice(const QString& portName);
// Looks at `device` as this process would open it. After an open that failed
// (`openFailed`), a device the user may open counts as held by another program.
TPortProblem DiagnosePortAccess(const QString& device, bool openFailed);
// Empty for NONE.
QString PortProblemText(const TPortProblem& problem);
