/*
 * Builds, sends, checks and decodes the 12-byte kit frames. BuildKitFrame zeroes a frame, puts
 * command and sub-command in bytes 0 and 1 and the payload from byte 2, and writes Crc8 of bytes
 * 0..10 into byte 11. SendKitFrame first calls the hook held in gUiThreadSendReport when it runs
 * on the user-interface thread, then sends the frame, counts it for the calling thread and pauses.
 * ToBytes and FromBytes use the same byte order in both directions, and CheckKitFrame tests a
 * datagram for the same size, CRC and command table.
 */
#include "link/kitframe.h"

#include "link/kitsocket.h"
#include "link/kittypes.h"

#include <QtGlobal>
#include <chrono>
#include <cstring>

namespace {
// Each thread keeps its own count, and only successful sends add to it.
thread_local std::uint64_t tlsFramesSent = 0;
#ifdef ZELVORA_UI_SEND_CHECK
// The pointer is atomic so the hook can be replaced while other threads send.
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

std::uint16_t GetLe16(const std::uint8_t* b)
{
    return std::uint16_t(b[0] | (b[1] << 8));
}

std::uint16_t GetBe16(const std::uint8_t* b)
{
    return std::uint16_t((b[0] << 8) | b[1]);
}

std::int32_t GetLe32(const std::uint8_t* b)
{
    const std::uint32_t v =
        std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
    return static_cast<std::int32_t>(v);
}

void PutLe32(QByteArray& out, std::int32_t value)
{
    // Going through unsigned keeps the shifts of a negative value well defined: -2 goes out as FE
    // FF FF FF.
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((v >> shift) & 0xFF));
}
} // namespace

std::uint8_t Crc8(const std::uint8_t* data, int count)
{
    // Dallas/Maxim 1-Wire CRC, a byte at a time without a table.
    std::uint8_t crc = 0;
    // With a count of zero the loop does not run and the result is 0, the starting value.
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
    // Zeroing first leaves the unused payload bytes at 0: with a count of 3, bytes 5..10 are zero
    // and are still covered by the CRC.
    FillBytes(frame.data(), KIT_FRAME_SIZE, 0);
    frame[0] = command;
    frame[1] = subCommand;
    // A zero or negative count copies nothing and gives a frame with an empty payload.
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
        // The hook runs before the frame is built; with a null hook the send goes ahead.
        if (const auto report = gUiThreadSendReport.load())
            report(command, subCommand);
    }
    const auto frame = BuildKitFrame(command, subCommand, payload, count);
    // A payload that does not fit, or a failed send, returns before the count and the pause.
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
    // Seven bytes in this order: id, device, state, then time and frequency; a time of 300 goes
    // out as 01 2C.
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
    // Each atomic word is loaded once and written low byte first, so a speed of 300 goes out as 2C
    // 01.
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

TLabEvent TLabEvent::FromBytes(const std::uint8_t* bytes)
{
    TLabEvent evt;
    evt.id = bytes[0];
    evt.device = bytes[1];
    evt.state = bytes[2];
    evt.time = GetBe16(bytes + 3);
    evt.frequency = GetBe16(bytes + 5);
    return evt;
}

void TPackCar::FromBytes(const std::uint8_t* bytes)
{
    Fcommand = GetLe16(bytes);
    Fspeed = GetLe16(bytes + 2);
    Fcurve = GetLe16(bytes + 4);
}

void TPackServo::FromBytes(const std::uint8_t* bytes)
{
    val1 = GetLe32(bytes);
    val2 = GetLe32(bytes + 4);
}

std::optional<int> KitPayloadCount(std::uint8_t command, std::uint8_t subCommand)
{
    // A pair that is not listed falls out of the switch to nullopt, which CheckKitFrame reports as
    // UNKNOWN_COMMAND.
    switch (command) {
    case KitCmd::CONTEXT:
        if (subCommand == KitCmd::CONTEXT_SET)
            return 1;
        break;
    case KitCmd::SERVO:
        if (subCommand == KitCmd::SERVO_CLAW || subCommand == KitCmd::SERVO_ARM)
            return 8;
        break;
    case KitCmd::CAR:
        if (subCommand == KitCmd::CAR_SETTINGS)
            return 6;
        if (subCommand == KitCmd::CAR_MODE_RUN || subCommand == KitCmd::CAR_MODE_HALT)
            return 1;
        break;
    case KitCmd::LAB:
        if (subCommand == KitCmd::LAB_EVENT)
            return 7;
        if (subCommand == KitCmd::LAB_MODE_HALT || subCommand == KitCmd::LAB_MODE_RUN)
            return 1;
        break;
    default:
        break;
    }
    return std::nullopt;
}

TKitFrameFault CheckKitFrame(const QByteArray& datagram)
{
    // The checks run in order (length, CRC, command table), so a frame with both a bad CRC and an
    // unknown command reports BAD_CHECK.
    if (datagram.size() != KIT_FRAME_SIZE)
        return TKitFrameFault::WRONG_LENGTH;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(datagram.constData());
    if (Crc8(bytes, KIT_FRAME_SIZE - 1) != bytes[KIT_FRAME_SIZE - 1])
        return TKitFrameFault::BAD_CHECK;
    if (!KitPayloadCount(bytes[0], bytes[1]))
        return TKitFrameFault::UNKNOWN_COMMAND;
    return TKitFrameFault::NONE;
}

std::optional<double> LedBlinkHz(std::uint16_t value)
{
    if (value >= 16)
        return std::nullopt;
    // For example, 3 gives 1.5 Hz, 10 gives 5.0 Hz and 15 gives 10.0 Hz.
    return value < 10 ? value / 2.0 : value - 5.0;
}
