#pragma once
// Every form's setupUi runs QMetaObject::connectSlotsByName: a meta-method named
// "on_<child>_<signal>" is connected to that child's signal. A handler of such a name
// that is also connected by a typed connect would run twice per signal.

#include <QMetaObject>
#include <QStringList>

namespace brindle::qttest {

// The methods of `type` (its own and its bases' below QObject) that connectSlotsByName
// would connect: the "on_..." meta-methods, as signatures.
QStringList slotsConnectedByName(const QMetaObject& type);

}  // namespace brindle::qttest
