#include "app/modalmessagebox.h"

#include <QMessageBox>
#include <QPushButton>

void TModalMessageBox::ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Zelvora"), text, QMessageBox::Ok, FParent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool TModalMessageBox::Confirm(const QString& text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Zelvora"), text, QMessageBox::NoButton, FParent);
    QPushButton* yes = box.addButton(QStringLiteral("Sim"), QMessageBox::YesRole);
    box.setDefaultButton(box.addButton(QStringLiteral("Não"), QMessageBox::NoRole));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    return box.clickedButton() == yes;
}
