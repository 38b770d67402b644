/*
 * Turns a JSON recipe file into a Recipe, or throws a runtime_error. readRecipe loads and parses
 * the file, then a RecipeReader looks up texts two levels down, stage then key, while chartOf
 * turns chart names into table entries. Members are read in a fixed order, so a recipe with
 * several mistakes reports the first one met. The reader borrows the path and the parsed document,
 * both of which live until readRecipe returns.
 */
#include "Recipe.h"

#include <stdexcept>

#include <brindle/os/inputfile.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "tamberlin/Pipeline.h"

namespace tamberlin {

namespace {

constexpr const char* kChain = "ProcessorChain";
constexpr const char* kDetector = "PatchDetector";
constexpr const char* kEstimator = "EstimateColourTransform";

class RecipeReader {
public:
    RecipeReader(const std::string& path, const rapidjson::Value& root) : m_path(path), m_root(root) {}

    // The result refers into the parsed document and is valid only as long as that lives. Both
    // levels must be JSON objects; a missing member and one of another type give the same message.
    const rapidjson::Value& object(const char* stage) const {
        const auto chain = m_root.FindMember(kChain);
        if (chain == m_root.MemberEnd() || !chain->value.IsObject())
            fail("has no object \"" + std::string(kChain) + "\"");
        const auto member = chain->value.FindMember(stage);
        if (member == chain->value.MemberEnd() || !member->value.IsObject())
            fail("has no object \"" + std::string(kChain) + "\" / \"" + stage + "\"");
        return member->value;
    }

    std::string text(const char* stage, const char* key) const {
        const rapidjson::Value& parent = object(stage);
        const auto member = parent.FindMember(key);
        if (member == parent.MemberEnd() || !member->value.IsString())
            fail("has no text \"" + std::string(kChain) + "\" / \"" + stage + "\" / \"" + key + "\"");
        // The explicit length keeps a text whole even if it contains an escaped null character.
        return std::string(member->value.GetString(), member->value.GetStringLength());
    }

    // Being noreturn, a call to this ends the path, so the callers may use the member they have
    // just checked without an else branch.
    [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error("Recipe " + m_path + " " + what); }

private:
    const std::string& m_path;
    const rapidjson::Value& m_root;
};

// The IT8 name is tested before the lookup so that it gets its own message instead of passing as
// an unknown chart. The key only tells the user which recipe member holds the name.
const ChartReference& chartOf(const RecipeReader& reader, const std::string& name, const char* key) {
    if (name == kIt8ChartName) reader.fail("names the chart \"" + name + "\" as " + key + ", which is not supported");
    const ChartReference* chart = findChart(name);
    if (!chart) reader.fail("names an unknown chart \"" + name + "\" as " + key);
    return *chart;
}

}  // namespace

Recipe readRecipe(const std::string& path) {
    const auto read = brindle::os::readInputFile(path, QD::ImageProcessing::kMaxRecipeFileBytes);
    // Tested before ok() so that an absent file gets a message of its own.
    if (read.missing) throw std::runtime_error("Recipe file not found: " + path);
    if (!read.ok()) throw std::runtime_error("Recipe file cannot be read: " + read.refusal);
    const std::string& text = read.bytes;

    rapidjson::Document document;
    // Iterative parsing keeps deeply nested input from using up the call stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (document.HasParseError())
        throw std::runtime_error("Recipe " + path +
                                 " is not valid JSON: " + rapidjson::GetParseError_En(document.GetParseError()) +
                                 " (offset " + std::to_string(document.GetErrorOffset()) + ")");
    // FindMember may only be called on an object, so this has to come before the first lookup.
    if (!document.IsObject()) throw std::runtime_error("Recipe " + path + " is not a JSON object");

    const RecipeReader reader(path, document);
    Recipe recipe;
    recipe.chart = &chartOf(reader, reader.text(kDetector, "Chart"), "Chart");
    recipe.roiName = reader.text(kDetector, "ROI");

    const std::string domain = reader.text(kEstimator, "ColourDomain");
    if (domain != "sRGB") reader.fail("names the colour domain \"" + domain + "\", only \"sRGB\" is supported");
    const std::string metric = reader.text(kEstimator, "DistanceMetric");
    if (metric == "DeltaE")
        recipe.metric = DistanceMetric::DeltaE;
    else if (metric == "DeltaE2000")
        recipe.metric = DistanceMetric::DeltaE2000;
    else
        reader.fail("names an unknown distance metric \"" + metric + "\"");
    const std::string targets = reader.text(kEstimator, "TargetValues");
    // Compares table entries by address, so the target values must name the same chart as the
    // detector, not just another known one.
    if (&chartOf(reader, targets, "TargetValues") != recipe.chart)
        reader.fail("has target values \"" + targets + "\" for the chart \"" + std::string(recipe.chart->name) + "\"");

    recipe.matrixName = reader.text(kEstimator, "OutputColorCorrectionMatrix");
    recipe.errorName = reader.text(kEstimator, "OutputError");
    recipe.sourceLabName = reader.text(kEstimator, "OutputSourceTransformedCIELab");
    recipe.targetLabName = reader.text(kEstimator, "OutputTargetCIELab");
    return recipe;
}

}  // namespace tamberlin
