#include "link/kitframe.h"

#include "link/kitsocket.h"

#include <QtGlobal>
#include <chrono>
#include <cstring>

namespace {
thread_local std::uint64_t tlsFramesSent = 0;
#ifdef ZELVORA_UI_SEND_CHECK
std::atomic<TUiThreadSendReport> gUiThreadSendReport{&AbortOnUiThreadSend};
#else
std::atomic<TUiThreadSendReport> gUiThreadSendReport{nullptr};
#endif
constexpr std::chrono::milliseconds kFramePause{100};

void PutLe16(QByteArray& out, std::uint16_t v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void PutBe16(QByteArray& out, std::uint16_t v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

void PutLe32(QByteArray& out, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((v >> shift) & 0xFF));
}
} // namespace

std::uint8_t Crc8(const std::uint8_t* data, int count)
{
    // Dallas/Maxim 1-Wire CRC, a byte at a time without a table.
    std::uint8_t crc = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t a = crc ^ data[i];
        const std::uint8_t x = std::uint8_t(a ^ (a << 3) ^ (a << 4) ^ (a << 6));
        crc = std::uint8_t(x ^ (x >> 4) ^ (x >> 5));
    }
    return crc;
}

void FillBytes(std::uint8_t* data, int count, std::uint8_t value)
{
    if (count > 0)
        std::memset(data, value, static_cast<size_t>(count));
}

std::optional<TKitFrame> BuildKitFrame(std::uint8_t command, std::uint8_t subCommand, const QByteArray& payload,
                                       int count)
{
    // A count beyond what the caller handed over would read past its array.
    if (count > KIT_PAYLOAD_MAX || count > payload.size())
        return std::nullopt;
    TKitFrame frame;
    FillBytes(frame.data(), KIT_FRAME_SIZE, 0);
    frame[0] = command;
    frame[1] = subCommand;
    if (count > 0)
        std::memcpy(frame.data() + 2, payload.constData(), static_cast<size_t>(count));
    frame[11] = Crc8(frame.data(), KIT_FRAME_SIZE - 1);
    return frame;
}

void SetUiThreadSendReport(TUiThreadSendReport report)
{
    gUiThreadSendReport = report;
}

void AbortOnUiThreadSend(std::uint8_t command, std::uint8_t subCommand)
{
    qFatal("kit frame %u/%u sent on the user-interface thread: the screens would wait for the kit", command,
           subCommand);
}

bool SendKitFrame(TKitSocket& socket, std::uint8_t command, std::uint8_t subCommand, const QByteArray& payload,
                  int count)
{
    if (socket.OnUiThread()) {
        if (const auto report = gUiThreadSendReport.load())
            report(command, subCommand);
    }
    const auto frame = BuildKitFrame(command, subCommand, payload, count);
    if (!frame || !socket.Send(frame->data(), KIT_FRAME_SIZE))
        return false;
    ++tlsFramesSent;
    socket.Pause(kFramePause);
    return true;
}

bool SendKitByte(TKitSocket& socket, std::uint8_t command, std::uint8_t subCommand, std::uint8_t value)
{
    return SendKitFrame(socket, command, subCommand, QByteArray(1, char(value)), 1);
}

std::uint64_t KitFramesSentByThisThread()
{
    return tlsFramesSent;
}

QByteArray TLabEvent::ToBytes() const
{
    QByteArray out;
    out.reserve(7);
    out.append(char(id));
    out.append(char(device));
    out.append(char(state));
    PutBe16(out, time);
    PutBe16(out, frequency);
    return out;
}

QByteArray TPackCar::ToBytes() const
{
    QByteArray out;
    out.reserve(6);
    PutLe16(out, Fcommand.load());
    PutLe16(out, Fspeed.load());
    PutLe16(out, Fcurve.load());
    return out;
}

QByteArray TPackServo::ToBytes() const
{
    QByteArray out;
    out.reserve(8);
    PutLe32(out, val1.load());
    PutLe32(out, val2.load());
    return out;
}
