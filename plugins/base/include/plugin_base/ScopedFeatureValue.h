// Puts a feature (a selector, mostly) back to the value it had when the guard was made.
// Either the guard sets the value for its lifetime itself, swallowing every error, or it
// only keeps the value while the page selects and checks entries of its own.
#pragma once

#include <exception>
#include <functional>

#include <QString>

class FeatureManager;

class ScopedFeatureValue {
public:
    // Told of a failed read or put-back.
    using ErrorSink = std::function<void(const std::exception&)>;
    // How a kept value is read and put back.
    struct Keep {
        // Read only while the feature is writable (otherwise there is nothing to put back).
        bool onlyIfWritable = false;
        // Put back also when an exception leaves the guard's scope; without, an error leaves
        // the feature as the page left it.
        bool afterError = true;
        // A failed read: nothing to put back. Without a sink it is thrown.
        ErrorSink onReadError;
        // A failed put-back. Without a sink `restore` throws it and the destructor is quiet.
        ErrorSink onPutBackError;
    };

    // Sets `name` to `value` for the guard's life and writes the value read before back
    // (an empty one too); errors on either side are swallowed.
    ScopedFeatureValue(const QString& name, const QString& value, FeatureManager* featureManager);
    // Keeps `name`'s value and writes it back at the end, setting nothing itself; an empty
    // value is never written back.
    ScopedFeatureValue(const QString& name, FeatureManager& features, Keep keep);
    ~ScopedFeatureValue();
    ScopedFeatureValue(const ScopedFeatureValue&) = delete;
    ScopedFeatureValue& operator=(const ScopedFeatureValue&) = delete;

    // Puts the value back now, once; the destructor then writes nothing.
    void restore();

private:
    FeatureManager* m_featureManager;
    QString m_name;
    QString m_previousValue;  // empty when the first read failed
    bool m_putBackEmpty = true;
    bool m_afterError = true;
    bool m_restored = false;
    int m_exceptionsAtStart;
    ErrorSink m_onPutBackError;
};
