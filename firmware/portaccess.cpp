/*
 * Works out why a serial device cannot be opened and turns the finding into a message.
 * DiagnosePortAccess stats the device and names its owning group through the group database. It
 * then compares the groups this session holds (InSessionGroups) with what the databases now say
 * (ListedInGroup), to tell a membership added after login from none at all. Next it tests read and
 * write access with the effective ids. Only when that access is granted and an open had failed
 * does it blame another program.
 */
#include "firmware/portaccess.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Large enough for any account or group entry of the system's databases.
constexpr size_t kEntryBuffer = 16384;

bool InSessionGroups(gid_t group)
{
    // The effective group counts as well, as it may be absent from the supplementary list.
    if (::getegid() == group)
        return true;
    // A call with size 0 returns the number of supplementary groups, which sizes the buffer.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(std::max(count, 0)));
    const int got = ::getgroups(int(groups.size()), groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[size_t(i)] == group)
            return true;
    }
    return false;
}

// Listed in the group's members (or the group is the user's own): a change made
// after this session began.
bool ListedInGroup(const group& entry, const QString& user)
{
    passwd account{};
    passwd* found = nullptr;
    std::vector<char> buffer(kEntryBuffer);
    // The account's primary group counts as membership, since it is not always listed in gr_mem.
    if (::getpwnam_r(QFile::encodeName(user).constData(), &account, buffer.data(), buffer.size(), &found) == 0 &&
        found && account.pw_gid == entry.gr_gid)
        return true;
    for (char** member = entry.gr_mem; member && *member; ++member) {
        if (QString::fromLocal8Bit(*member) == user)
            return true;
    }
    return false;
}
} // namespace

QString UserName(uid_t uid)
{
    passwd account{};
    passwd* found = nullptr;
    std::vector<char> buffer(kEntryBuffer);
    if (::getpwuid_r(uid, &account, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(account.pw_name);
    // An account without a passwd entry is shown by its number.
    return QString::number(uid);
}

QString PortDevice(const QString& portName)
{
    // Example: "ttyUSB0" becomes "/dev/ttyUSB0"; any name with a slash is kept as a path.
    return portName.contains(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
}

TPortProblem DiagnosePortAccess(const QString& device, bool openFailed)
{
    TPortProblem problem;
    problem.device = device;
    problem.user = UserName(::geteuid());
    const QByteArray path = QFile::encodeName(device);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return problem; // not there: nothing the user can change here
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(kEntryBuffer);
    if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        problem.group = QString::fromLocal8Bit(entry.gr_name);
        // True only when the session lacks the group while the databases list the user in it.
        problem.joinedNotActive = !InSessionGroups(info.st_gid) && ListedInGroup(entry, problem.user);
    } else {
        problem.group = QString::number(info.st_gid);
    }
    // As the open would be checked: effective ids and this thread's capabilities.
    if (::faccessat(AT_FDCWD, path.constData(), R_OK | W_OK, AT_EACCESS) != 0) {
        // Other errors leave the kind NONE, so no permission advice is given for them.
        if (errno == EACCES || errno == EPERM)
            problem.kind = TPortProblem::NO_PERMISSION;
        return problem;
    }
    // Access is allowed, so a failed open is put down to another holder; without openFailed the
    // kind stays NONE.
    if (openFailed)
        problem.kind = TPortProblem::BUSY;
    return problem;
}

QString PortProblemText(const TPortProblem& problem)
{
    switch (problem.kind) {
    case TPortProblem::NONE:
        break;
    case TPortProblem::NO_PERMISSION:
        // Joined-but-inactive comes first, since usermod would change nothing then; a root-owned
        // device gets no usermod advice.
        if (problem.joinedNotActive)
            return QStringLiteral("Sem permissão para abrir a porta %1: o usuário %2 já faz parte do grupo %3, mas "
                                  "isso só vale depois de sair da sessão e entrar novamente.")
                .arg(problem.device, problem.user, problem.group);
        if (problem.group == QLatin1String("root"))
            return QStringLiteral("Sem permissão para abrir a porta %1: ela pertence ao grupo root, e só o "
                                  "administrador do computador pode abri-la.")
                .arg(problem.device);
        return QStringLiteral("Sem permissão para abrir a porta %1: ela pertence ao grupo %2, e o usuário %3 não "
                              "faz parte dele. Para resolver, execute no terminal (ou peça a quem administra o "
                              "computador): sudo usermod -aG %2 %3 e depois saia da sessão e entre novamente.")
            .arg(problem.device, problem.group, problem.user);
    case TPortProblem::BUSY:
        return QStringLiteral("A porta %1 está em uso por outro programa (outra janela do Zelvora, um monitor serial "
                              "ou um programa de gravação). Feche esse programa e tente novamente.")
            .arg(problem.device);
    }
    return {};
}
