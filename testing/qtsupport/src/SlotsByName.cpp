#include "qttest/SlotsByName.h"

#include <QMetaMethod>
#include <QObject>

namespace brindle::qttest {

QStringList slotsConnectedByName(const QMetaObject& type) {
    QStringList names;
    for (int i = QObject::staticMetaObject.methodCount(); i < type.methodCount(); ++i) {
        const QByteArray signature = type.method(i).methodSignature();
        if (signature.startsWith("on_")) names << QString::fromLatin1(signature);
    }
    return names;
}

}  // namespace brindle::qttest
