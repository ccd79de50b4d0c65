#include "sim/simbuzzer.h"

#include <QAudioSink>
#include <QMediaDevices>

namespace {
// Between two notes of a melody the output stays open this long.
constexpr int kLingerMs = 400;
constexpr int kPreferredRate = 48000;
} // namespace

TSimBuzzer::TSimBuzzer(QObject* parent) : QObject(parent)
{
    FLinger.setSingleShot(true);
    FLinger.setInterval(kLingerMs);
    connect(&FLinger, &QTimer::timeout, this, &TSimBuzzer::Release);

    FDevice = QMediaDevices::defaultAudioOutput();
    if (FDevice.isNull())
        return;
    FFormat.setSampleRate(kPreferredRate);
    FFormat.setChannelCount(1);
    FFormat.setSampleFormat(QAudioFormat::Int16);
    if (!FDevice.isFormatSupported(FFormat)) {
        // The device's own rate and channels, with the samples the tone is made of.
        const QAudioFormat preferred = FDevice.preferredFormat();
        FFormat.setSampleRate(preferred.sampleRate());
        FFormat.setChannelCount(preferred.channelCount());
        if (!FDevice.isFormatSupported(FFormat)) {
            FDevice = {};
            return;
        }
    }
    FTone = std::make_unique<TToneGenerator>(FFormat.sampleRate(), FFormat.channelCount());
    FTone->open(QIODevice::ReadOnly);
}

TSimBuzzer::~TSimBuzzer()
{
    if (FSink)
        FSink->stop();
    delete FSink;
}

void TSimBuzzer::SetTone(int hz)
{
    if (hz == FHz)
        return;
    FHz = hz;
    Update();
}

void TSimBuzzer::SetMuted(bool muted)
{
    if (muted == FMuted)
        return;
    FMuted = muted;
    if (muted)
        Release();
    Update();
}

bool TSimBuzzer::Playing() const
{
    // Idle is an underrun the output recovers from by itself.
    return FSink && (FSink->state() == QAudio::ActiveState || FSink->state() == QAudio::IdleState);
}

void TSimBuzzer::Update()
{
    if (!FTone || FDevice.isNull())
        return;
    const bool sound = FHz > 0 && !FMuted;
    FTone->SetFrequency(sound ? FHz : 0);
    if (!sound) {
        // The tone ramps down; the output closes once nothing follows.
        if (FSink && !FLinger.isActive())
            FLinger.start();
        return;
    }
    FLinger.stop();
    if (!FSink) {
        FSink = new QAudioSink(FDevice, FFormat, this);
        // Short enough that a note starts about when the kit's would.
        FSink->setBufferSize(FFormat.bytesForDuration(qint64(60) * 1000));
        connect(FSink, &QAudioSink::stateChanged, this, [this] {
            // A device unplugged or a sound server gone: the kit goes on silently.
            const QAudio::Error error = FSink ? FSink->error() : QAudio::NoError;
            if (error != QAudio::NoError && error != QAudio::UnderrunError)
                DeviceLost();
        });
    }
    if (FSink->state() == QAudio::ActiveState || FSink->state() == QAudio::IdleState)
        return;
    FSink->start(FTone.get());
    if (FSink->error() != QAudio::NoError && FSink->error() != QAudio::UnderrunError)
        DeviceLost();
}

void TSimBuzzer::DeviceLost()
{
    // Not from inside the output's own signal: it goes when the event loop next runs.
    Release();
    FDevice = {};
    emit DeviceChanged();
}

void TSimBuzzer::Release()
{
    FLinger.stop();
    if (FSink) {
        FSink->stop();
        FSink->deleteLater();
        FSink = nullptr;
    }
}
