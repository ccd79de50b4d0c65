#pragma once
// The buzzer's tone, made in code: 16-bit signed samples of a sine at the asked
// frequency, read by the sound output as it needs them. The tone starts and ends
// on a short ramp and keeps its phase across a change of note, so no click is heard.
#include <QIODevice>
#include <atomic>
#include <cstdint>

class TToneGenerator : public QIODevice {
    Q_OBJECT
public:
    explicit TToneGenerator(int sampleRate = 48000, int channels = 1, QObject* parent = nullptr);

    // 0 is silence. Safe from any thread: the sound output may read on its own.
    void SetFrequency(int hz);
    int Frequency() const { return FHz; }
    int SampleRate() const { return FRate; }
    int Channels() const { return FChannels; }
    // Writes `frames` frames (one sample per channel each) of the tone as it goes on.
    void Generate(std::int16_t* out, qint64 frames);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    const int FRate;
    const int FChannels;
    std::atomic<int> FHz{0};
    // Read and written only by whoever reads the samples.
    double FPhase = 0; // in turns, 0..1
    double FLevel = 0; // 0..1, ramps towards 1 while a tone sounds
    int FLastHz = 0; // the tone that sounds while the level ramps down
};
