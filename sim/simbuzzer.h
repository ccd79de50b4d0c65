#pragma once
// The Kit virtual's buzzer on the computer's sound output. The output runs only
// while a tone sounds (and a moment after, so the notes of a melody follow without
// a gap); without a sound device, or muted, it stays silent and the window still
// shows the note.
#include "sim/tonegenerator.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>
#include <QTimer>
#include <memory>

class QAudioSink;

class TSimBuzzer : public QObject {
    Q_OBJECT
public:
    explicit TSimBuzzer(QObject* parent = nullptr);
    ~TSimBuzzer() override;

    // The tone the kit's buzzer plays now; 0 is silence.
    void SetTone(int hz);
    void SetMuted(bool muted);
    bool Muted() const { return FMuted; }
    bool HasDevice() const { return !FDevice.isNull(); }
    // The sound output is open and taking samples.
    bool Playing() const;
    int Tone() const { return FHz; }

signals:
    // The sound device was found missing (or failed while playing).
    void DeviceChanged();

private:
    void Update();
    void Release();
    void DeviceLost();

    QAudioDevice FDevice;
    QAudioFormat FFormat;
    std::unique_ptr<TToneGenerator> FTone;
    QAudioSink* FSink = nullptr;
    QTimer FLinger;
    int FHz = 0;
    bool FMuted = false;
};
