#pragma once
// One copy of the program per data folder: two copies writing one store at once
// could corrupt it. The first copy holds a lock file in the folder for its whole
// life and listens for later copies, which ask it to come to the front and end.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(const QString& folder, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True when no other copy uses the folder; this one then holds it until it
    // ends (a copy that crashed leaves a lock that is taken over).
    bool Acquire();
    // From a later copy: asks the first one to come to the front. True when it answered.
    bool AskFirstToFront();
    // Runs, on this thread, when a later copy asks.
    void SetFrontRequest(std::function<void()> request) { FFrontRequest = std::move(request); }

    // How long a later copy waits for the first one's answer.
    static constexpr int kAnswerMs = 3000;

private:
    QString FName;
    QLockFile FLock;
    QLocalServer* FServer = nullptr;
    std::function<void()> FFrontRequest;
};

// What a later copy tells the user.
QString SecondCopyMessage(bool firstAnswered);
