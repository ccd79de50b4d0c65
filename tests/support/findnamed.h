#pragma once
// A widget a test names; a missing one stops the suite at once with its name
// rather than failing later on a null pointer.
#include <QObject>
#include <QString>
#include <QtGlobal>

template <class T>
T* FindNamed(const QObject* root, const char* name)
{
    T* found = root->findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no widget named %s", name);
    return found;
}
