#pragma once
#include <QString>
#include <stdexcept>

// A storage failure the user can read: the message is shown as it is.
class TDataError : public std::runtime_error {
public:
    explicit TDataError(const QString& message) : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};
