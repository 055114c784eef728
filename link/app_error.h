#pragma once
#include <QString>
#include <exception>

// An error that ends an operation and is shown to the user as its text (the application's
// error display). The connection guard closes the port on the way out.
class AppError : public std::exception
{
  public:
    explicit AppError(QString message) : message_(std::move(message)) {}
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return "AppError"; }

  private:
    QString message_;
};
