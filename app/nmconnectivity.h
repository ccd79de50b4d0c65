#pragma once
// The connectivity service on Linux: NetworkManager, asked over D-Bus.
#include "app/connectivity.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <mutex>

// NetworkManager's NMConnectivityState.
enum TNmConnectivity : uint {
    NM_CONNECTIVITY_UNKNOWN = 0,
    NM_CONNECTIVITY_NONE = 1,
    NM_CONNECTIVITY_PORTAL = 2,
    NM_CONNECTIVITY_LIMITED = 3,
    NM_CONNECTIVITY_FULL = 4,
};

// Production passes QDBusConnection::systemBus(); a bus that is not connected,
// NetworkManager missing from it or not answering all make the queries fail
// (nullopt) within QueryBudget instead of waiting for D-Bus's own time-out.
//
// The queries block for their answers and may be asked from any thread (QtDBus
// connections are thread-safe): the window asks them from a thread of its own.
// Change notifications come through the event loop of the thread that created
// the object and never wait for the bus there; set and clear the handler on that thread.
class TNetworkManagerConnectivity : public QObject, public IConnectivityPlatform {
    Q_OBJECT

public:
    explicit TNetworkManagerConnectivity(const QDBusConnection& bus, QObject* parent = nullptr);
    ~TNetworkManagerConnectivity() override;

    std::optional<QString> ConnectedNetworkName() override;
    std::optional<bool> InternetConnected() override;
    void SetChangeHandler(std::function<void(bool isConnected)> handler) override;

    // Longest wait for one answer from the bus, and for a whole query.
    static constexpr std::chrono::milliseconds CallTimeout{500};
    static constexpr std::chrono::milliseconds QueryBudget{1000};

private slots:
    void OnManagerPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated);
    void OnActiveConnectionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                             const QStringList& invalidated);
    void OnStateChanged(uint state);

private:
    // `internet` when the signal itself told it; asked otherwise, without waiting.
    void Notify(std::optional<bool> internet);
    void Deliver(bool internet);

    QDBusConnection FBus;
    std::mutex FMutex;
    std::function<void(bool)> FHandler;
};
