#include "sim/tonegenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {
constexpr double kTwoPi = 6.283185307179586;
// A buzzer is shrill: a quarter of full scale is loud enough.
constexpr double kVolume = 0.25 * 32767;
// The ramp at the start and the end of a tone.
constexpr double kRampSeconds = 0.004;
// What the output may take at once when it asks how much there is.
constexpr qint64 kChunkFrames = 4096;
} // namespace

TToneGenerator::TToneGenerator(int sampleRate, int channels, QObject* parent)
    : QIODevice(parent), FRate(std::max(1, sampleRate)), FChannels(std::clamp(channels, 1, 8))
{}

void TToneGenerator::SetFrequency(int hz)
{
    // Above half the sample rate a sine cannot be written down.
    FHz = std::clamp(hz, 0, FRate / 2 - 1);
}

void TToneGenerator::Generate(std::int16_t* out, qint64 frames)
{
    const int hz = FHz;
    if (hz > 0)
        FLastHz = hz;
    const double step = 1.0 / (kRampSeconds * FRate);
    for (qint64 i = 0; i < frames; ++i) {
        FLevel = hz > 0 ? std::min(1.0, FLevel + step) : std::max(0.0, FLevel - step);
        std::int16_t sample = 0;
        if (FLevel > 0) {
            sample = std::int16_t(std::lround(kVolume * FLevel * std::sin(kTwoPi * FPhase)));
            FPhase += double(FLastHz) / FRate;
            FPhase -= std::floor(FPhase);
        } else {
            FPhase = 0; // the next tone starts on a zero crossing
        }
        for (int c = 0; c < FChannels; ++c)
            *out++ = sample;
    }
}

qint64 TToneGenerator::bytesAvailable() const
{
    return kChunkFrames * FChannels * qint64(sizeof(std::int16_t)) + QIODevice::bytesAvailable();
}

qint64 TToneGenerator::readData(char* data, qint64 maxSize)
{
    const qint64 frameBytes = FChannels * qint64(sizeof(std::int16_t));
    const qint64 frames = maxSize / frameBytes;
    // The output's buffer need not be aligned for 16-bit words: samples go through one that is.
    std::int16_t buffer[1024];
    const qint64 framesPerBuffer = qint64(std::size(buffer)) / FChannels;
    for (qint64 done = 0; done < frames;) {
        const qint64 n = std::min(framesPerBuffer, frames - done);
        Generate(buffer, n);
        std::memcpy(data + done * frameBytes, buffer, size_t(n * frameBytes));
        done += n;
    }
    return frames * frameBytes;
}

qint64 TToneGenerator::writeData(const char*, qint64)
{
    return -1;
}
