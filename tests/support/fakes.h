#pragma once
// Stand-ins for the window's seams: the network the computer is on and the message box.
#include "app/connectivity.h"
#include "base/messagebox.h"

#include <QStringList>
#include <functional>
#include <mutex>

class TFakeConnectivity : public IConnectivityPlatform {
public:
    explicit TFakeConnectivity(const QString& ssid = {}, bool internet = false) : FSsid(ssid), FInternet(internet) {}

    std::optional<QString> ConnectedNetworkName() override
    {
        std::lock_guard lock(FMutex);
        ++FNameQueries;
        if (FFailing)
            return std::nullopt;
        return FSsid;
    }
    std::optional<bool> InternetConnected() override
    {
        std::lock_guard lock(FMutex);
        if (FFailing)
            return std::nullopt;
        return FInternet;
    }
    void SetChangeHandler(std::function<void(bool)> handler) override
    {
        std::lock_guard lock(FMutex);
        FHandler = std::move(handler);
    }

    // Joins another network and tells the owner, as the platform would.
    void Join(const QString& ssid, bool internet = false)
    {
        std::function<void(bool)> handler;
        {
            std::lock_guard lock(FMutex);
            FSsid = ssid;
            FInternet = internet;
            handler = FHandler;
        }
        if (handler)
            handler(internet);
    }
    void SetFailing(bool failing)
    {
        std::lock_guard lock(FMutex);
        FFailing = failing;
    }
    // Another network without telling the owner.
    void SetSsidSilently(const QString& ssid)
    {
        std::lock_guard lock(FMutex);
        FSsid = ssid;
    }
    // How often the network's name was asked for.
    int NameQueries()
    {
        std::lock_guard lock(FMutex);
        return FNameQueries;
    }

private:
    std::mutex FMutex;
    QString FSsid;
    bool FInternet;
    bool FFailing = false;
    int FNameQueries = 0;
    std::function<void(bool)> FHandler;
};

class TMessageRecorder : public IMessageBox {
public:
    void ShowMessage(const QString& text) override
    {
        FTexts.append(text);
        if (FOnShow)
            FOnShow(text);
    }
    bool Confirm(const QString& text) override
    {
        FQuestions.append(text);
        return FAnswer;
    }
    QStringList FTexts;
    QStringList FQuestions;
    bool FAnswer = true;
    // Looks at the application at the moment a message is shown.
    std::function<void(const QString&)> FOnShow;
};
