#pragma once
// A real main window on a loopback kit, with a fake network and a message recorder.
#include "app/fmain.h"
#include "fakes.h"
#include "findnamed.h"
#include "kitreceiver.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>
#include <thread>

inline const QString kKitNetwork = QStringLiteral("ZVORA-TEST");

struct TWindowRigOptions {
    quint16 localPort = 0;
    bool blockDataDir = false; // a plain file named "Data" stands where the store goes
    // Runs on the working directory before anything starts (a store put in place, say).
    std::function<void(const QString& workDir)> prepare;
    // Another connectivity platform than the fake (which `network` then is not).
    std::function<std::unique_ptr<IConnectivityPlatform>()> platform;
    // The kit's 100 ms pause after each frame, for tests about the pace itself (an
    // upload that STOP interrupts); others run at a tenth of it.
    bool realPace = false;
};

inline TWindowRigOptions RealPace()
{
    TWindowRigOptions options;
    options.realPace = true;
    return options;
}

struct TWindowRig {
    TKitReceiver kit;
    TMessageRecorder messages;
    TFakeConnectivity* network = nullptr; // owned by the window
    QTemporaryDir workDir;
    std::unique_ptr<TDMdatabase> data; // outlives the window, as in the application
    std::unique_ptr<TFMain> window;
    // For each message: whether the main window was on screen, drawn, when it was shown.
    QList<bool> messagesOverWindow;

    explicit TWindowRig(const QString& ssid = kKitNetwork, TWindowRigOptions options = {})
    {
        if (options.blockDataDir) {
            QFile blocker(workDir.filePath(QStringLiteral("Data")));
            blocker.open(QIODevice::WriteOnly);
        }
        if (options.prepare)
            options.prepare(workDir.path());
        messages.FOnShow = [this](const QString&) {
            messagesOverWindow.append(window && window->isVisible() && window->windowHandle() &&
                                      window->windowHandle()->isExposed());
        };
        TMainDeps deps;
        if (options.platform) {
            deps.connectivity = options.platform();
        } else {
            auto fake = std::make_unique<TFakeConnectivity>(ssid);
            network = fake.get();
            deps.connectivity = std::move(fake);
        }
        deps.endpoint = kit.Endpoint();
        deps.endpoint.localPort = options.localPort;
        deps.messages = &messages;
        window = std::make_unique<TFMain>(std::move(deps));
        if (!options.realPace)
            window->Link().UDPSrv().SetPacer(
                [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause / 10); });
        data = std::make_unique<TDMdatabase>(workDir.path());
        try {
            data->FormCreate();
        } catch (const TDataError&) {
        }
        window->SetDataModule(data.get());
        window->show();
        // Start-up messages wait for the window's first expose.
        (void)QTest::qWaitForWindowExposed(window.get());
        QCoreApplication::processEvents();
        WaitLinkChecked();
    }

    // Until the window's questions about the kit network have their answers (they
    // come from a thread of the window's own, a moment after the question).
    bool WaitLinkChecked(std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        QDeadlineTimer deadline(limit);
        while (window->LinkCheckPending() && !deadline.hasExpired())
            QTest::qWait(1);
        return !window->LinkCheckPending();
    }

    template <class T>
    T* Find(const char* name) const
    {
        return FindNamed<T>(window.get(), name);
    }

    void Choose(enListBoxMenu entry)
    {
        auto* menu = Find<QListWidget>("LVMenu");
        QListWidgetItem* item = menu->item(int(entry));
        menu->scrollToItem(item);
        QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualItemRect(item).center());
        // A user's next click comes after the menu's own look at the network.
        WaitLinkChecked();
    }
    void Click(const char* name) { QTest::mouseClick(Find<QWidget>(name), Qt::LeftButton); }
    void Press(const char* name) { QTest::mousePress(Find<QWidget>(name), Qt::LeftButton); }
    void Release(const char* name) { QTest::mouseRelease(Find<QWidget>(name), Qt::LeftButton); }
    bool Checked(const char* name) const { return Find<QAbstractButton>(name)->isChecked(); }
    QString Text(const char* name) const { return Find<QLabel>(name)->text(); }
    bool Shown(const char* name) const { return Find<QWidget>(name)->isVisible(); }

    // Starts the chosen activity and waits for its start frames.
    void Start()
    {
        const int before = kit.Count();
        Click("SwCarStart");
        QVERIFY(kit.WaitForCount(before + 3, std::chrono::seconds(3)));
        // What the first passes handed over (the touch switch locked), before the next click.
        QCoreApplication::processEvents();
    }
};
