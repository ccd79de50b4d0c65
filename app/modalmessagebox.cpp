#include "app/modalmessagebox.h"

#include <QMessageBox>

void TModalMessageBox::ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Zelvora"), text, QMessageBox::Ok, FParent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
