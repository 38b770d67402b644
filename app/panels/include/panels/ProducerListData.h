// Which GenTL producer files the operator knows, which of them take part in device
// discovery, and which extra folders hold producer files; kept in Brenn.ini, group
// "DefaultProducers". The discovery dialog owns one; the producer list dialog edits it.
//
// Every map is keyed by the path with ASCII letters lowered, so two spellings that
// differ only in case are one entry and the latest spelling wins.
#pragma once

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QSettings;

class ProducerListData {
public:
    // The producers the library found (through VYX::vyx()), merged with the settings.
    static ProducerListData createFromLibrary();

    explicit ProducerListData(const std::vector<QString>& libraryPaths);

    std::vector<std::string> producerList() const;
    std::vector<std::string> selectedProducerList() const;
    std::vector<std::string> additionalSearchPaths() const;
    std::vector<std::string> genTLEnvironmentPaths() const;
    bool isSelected(const std::string& path) const;

    void addProducer(const std::string& path);
    void addSelectedProducer(const std::string& path);
    // Ignored when the folder is a GENICAM_GENTL64_PATH entry.
    void addAdditionalSearchPath(const std::string& folder);
    // Also unselects it.
    void removeProducer(const std::string& path);
    void removeSelectedProducer(const std::string& path);
    void removeAdditionalSearchPath(const std::string& folder);

    // Entries of GENICAM_GENTL64_PATH, split at ':' and ';' as the library splits it.
    void readGenTLEnvironmentPaths();
    // The producer lies directly in a search folder (not in a sub-folder).
    bool isInSearchPath(const std::string& path) const;
    void removeMissingProducers();
    void removeProducersOutsideSearchPaths();
    // Drops additional search paths that are not, byte for byte, the folder of a producer.
    void removeUnusedSearchPaths();
    void writeSettings();

    static std::string keyOf(const std::string& path);

private:
    using PathMap = std::map<std::string, std::string>;
    static std::vector<std::string> values(const PathMap& map);
    static void insert(PathMap& map, const std::string& path);

    PathMap m_producerList;
    PathMap m_selectedProducerList;
    PathMap m_additionalSearchPaths;
    PathMap m_genTLEnvironmentPaths;
    std::shared_ptr<QSettings> m_settings;
};
