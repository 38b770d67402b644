/*
 * Checks how GenTL status codes turn into C++ exceptions and what text those exceptions carry. A
 * table pairs status codes with an exception class and a standard text; one test sends the rows
 * through checkGenTLError, another throws the classes directly, and both compare dynamic type,
 * code and message. The remaining tests cover codes that raise nothing, the wrapper's own failures
 * and the message taken from the source. That message comes from the producer last set with
 * setCurrentProducer, which is state shared between tests, so the tests that set it use a fixture
 * that clears it afterwards.
 */
#include <vyx/gentl/GenTLException.h>

#include <gentl/gentl.h>
#include <gtest/gtest.h>

#include <functional>
#include <typeindex>

using namespace GenTLCpp;

namespace {

// One expected mapping. The class is kept as a std::type_index, which can be copied and compared,
// and raiseDirectly hides the class behind one signature, so rows for different classes fit in one
// vector.
struct Row {
    int32_t code;
    std::type_index type;
    const char* text;
    std::function<void(const std::string&)> raiseDirectly;
};

// E cannot be deduced from the arguments, so callers name it. The lambda is instantiated per E and
// is what still knows the class once the row is in the table.
template <typename E>
Row row(int32_t code, const char* text) {
    return {code, typeid(E), text, [](const std::string& m) { throw E(m); }};
}

// Built on the first call and shared by both table tests, so a row added here is checked through
// checkGenTLError and by direct construction.
const std::vector<Row>& gentlRows() {
    static const std::vector<Row> rows = {
        row<ErrorException>(GenTL::GC_ERR_ERROR, "Unspecified runtime exception."),
        row<NotInitializedException>(GenTL::GC_ERR_NOT_INITIALIZED, "Module or resource not initialized."),
        row<NotImplementedException>(GenTL::GC_ERR_NOT_IMPLEMENTED, "Requested operation not implemented."),
        row<ResourceInUseException>(GenTL::GC_ERR_RESOURCE_IN_USE, "Requested resource is already in use."),
        row<AccessDeniedException>(GenTL::GC_ERR_ACCESS_DENIED, "Requested operation is not allowed."),
        row<InvalidHandleException>(GenTL::GC_ERR_INVALID_HANDLE, "Given handle does not support the operation."),
        row<InvalidIdException>(GenTL::GC_ERR_INVALID_ID, "ID could not be connected to a resource."),
        row<NoDataException>(GenTL::GC_ERR_NO_DATA, "Function has no data to work on."),
        row<InvalidParameterException>(GenTL::GC_ERR_INVALID_PARAMETER, "Parameter not valid or out of range."),
        row<IoException>(GenTL::GC_ERR_IO, "Communication error, read or write to remote device failed."),
        row<TimeoutException>(GenTL::GC_ERR_TIMEOUT, "Operation timed out before completion."),
        row<AbortException>(GenTL::GC_ERR_ABORT, "Operation aborted."),
        row<InvalidBufferException>(GenTL::GC_ERR_INVALID_BUFFER,
                                    "Insufficient amount of announced buffers to start acquisition."),
        row<NotAvailableException>(GenTL::GC_ERR_NOT_AVAILABLE, "Resource or information is not available."),
        row<InvalidAddressException>(GenTL::GC_ERR_INVALID_ADDRESS, "Address is out of range or invalid."),
        row<BufferTooSmallException>(GenTL::GC_ERR_BUFFER_TOO_SMALL, "Buffer used is too small for operation."),
        row<InvalidIndexException>(GenTL::GC_ERR_INVALID_INDEX, "Provided index is out of range."),
        row<ParsingChunkDataException>(GenTL::GC_ERR_PARSING_CHUNK_DATA, "Error parsing chunk data buffer."),
        row<InvalidValueException>(GenTL::GC_ERR_INVALID_VALUE, "Attempting to write an invalid register value."),
        row<ResourceExhaustedException>(GenTL::GC_ERR_RESOURCE_EXHAUSTED, "The requested resource is exhausted."),
        row<OutOfMemoryException>(GenTL::GC_ERR_OUT_OF_MEMORY, "System and/or hardware has run out of memory."),
        row<BusyException>(GenTL::GC_ERR_BUSY, "Operation cannot be performed. Responsible module is busy."),
    };
    return rows;
}

// Counts the last-error queries and answers with a fixed text.
class FakeProducer : public LastErrorSource {
public:
    explicit FakeProducer(std::string text) : m_text(std::move(text)) {}
    std::string getLastErrorText() override {
        ++queries;
        return m_text;
    }
    // Lets a test tell a producer that was not asked from one whose answer was dropped.
    int queries = 0;

private:
    std::string m_text;
};

class CurrentProducer : public ::testing::Test {
protected:
    // The producers are locals of the test bodies, so a pointer left set would outlive its object
    // and be called by a later test.
    void TearDown() override { setCurrentProducer(nullptr); }
};

TEST_F(CurrentProducer, EveryGenTLCodeRaisesItsClassWithStandardTextAndSource) {
    FakeProducer producer("port 3 does not answer");
    setCurrentProducer(&producer);
    for (const auto& r : gentlRows()) {
        SCOPED_TRACE(r.code);
        EXPECT_STREQ(standardErrorText(r.code), r.text);
        try {
            checkGenTLError(r.code, true);
            ADD_FAILURE() << "nothing raised";
        } catch (const GenTLException& e) {
            // typeid on a reference to a polymorphic object gives the dynamic type, so a class
            // merely derived from the expected one, or the plain base, fails here.
            EXPECT_EQ(std::type_index(typeid(e)), r.type);
            EXPECT_EQ(e.getErrorCode(), r.code);
            // Order is standard text, source message, code. For GC_ERR_NOT_AVAILABLE that ends in
            // "(Message from the source: port 3 does not answer) (ID: -1014)".
            EXPECT_EQ(std::string(e.what()), std::string(r.text) +
                                                 " (Message from the source: port 3 does not answer)"
                                                 " (ID: " +
                                                 std::to_string(r.code) + ")");
        }
    }
    // One query per raised code, 22 for the 22 rows; looking up the standard text must not ask the
    // producer.
    EXPECT_EQ(producer.queries, static_cast<int>(gentlRows().size()));
}

TEST(GenTLException, EachClassCarriesItsFixedCode) {
    for (const auto& r : gentlRows()) {
        SCOPED_TRACE(r.code);
        try {
            // Built without checkGenTLError, the message has no source part: only the code is
            // appended, and the class supplies it itself.
            r.raiseDirectly("plain");
        } catch (const GenTLException& e) {
            EXPECT_EQ(std::type_index(typeid(e)), r.type);
            EXPECT_EQ(e.getErrorCode(), r.code);
            EXPECT_EQ(std::string(e.what()), "plain (ID: " + std::to_string(r.code) + ")");
        }
    }
}

TEST(GenTLException, WrapperOwnFailures) {
    const ClosedException closed("Device is closed, cannot return handle");
    EXPECT_STREQ(closed.what(), "Device is closed, cannot return handle (ID: -10002)");
    EXPECT_EQ(closed.getErrorCode(), -10002);
    const LoadLibraryException load("libfoo.cti: cannot open shared object file");
    EXPECT_STREQ(load.what(), "libfoo.cti: cannot open shared object file (ID: -10001)");
    EXPECT_EQ(load.getErrorCode(), -10001);

    // Copies, also through the base, keep text and code.
    const ClosedException copy = closed;
    // Slicing is intended here: text and code have to live in the base for this copy to keep them.
    const GenTLException baseCopy = load;
    EXPECT_STREQ(copy.what(), closed.what());
    EXPECT_EQ(copy.getErrorCode(), closed.getErrorCode());
    EXPECT_STREQ(baseCopy.what(), load.what());
    EXPECT_EQ(baseCopy.getErrorCode(), -10001);

    // Code -1 leaves the text as given.
    EXPECT_STREQ(GenTLException("as is", -1).what(), "as is");
}

TEST_F(CurrentProducer, CodesOutsideTheRangePassButStillAskTheProducer) {
    FakeProducer producer("ignored");
    setCurrentProducer(&producer);
    // Values on both sides of the mapped codes, including the wrapper's own -10001 and -10002,
    // which belong to exceptions but are not raised from a status code.
    const int32_t passing[] = {
        0, 1, 42, -1, -1000, GenTL::GC_ERR_AMBIGUOUS, -9999, GenTL::GC_ERR_CUSTOM_ID, -10001, -10002, INT32_MIN};
    for (int32_t code : passing) {
        EXPECT_NO_THROW(checkGenTLError(code, true)) << code;
        EXPECT_EQ(standardErrorText(code), nullptr) << code;
    }
    // Every non-zero code queries the producer, code 0 does not.
    EXPECT_EQ(producer.queries, static_cast<int>(std::size(passing)) - 1);
}

TEST_F(CurrentProducer, SourceTextIsEmptyWithoutProducerOrWhenNotWanted) {
    struct Case {
        const char* name;
        bool withSource;
        bool producerSet;
    };
    // Either condition alone must suppress the query. The message keeps its "(Message from the
    // source: )" part with nothing after the colon, so its layout does not depend on the source.
    const Case cases[] = {
        {"source not wanted", false, true},
        {"no current producer", true, false},
    };
    FakeProducer producer("must not appear");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setCurrentProducer(c.producerSet ? &producer : nullptr);
        try {
            checkGenTLError(GenTL::GC_ERR_NOT_AVAILABLE, c.withSource);
            ADD_FAILURE() << "nothing raised";
        } catch (const NotAvailableException& e) {
            EXPECT_STREQ(e.what(), "Resource or information is not available. (Message from the source: ) (ID: -1014)");
        }
    }
    EXPECT_EQ(producer.queries, 0);
}

TEST_F(CurrentProducer, TheLatestProducerIsAskedUntilCleared) {
    FakeProducer first("first"), second("second");
    setCurrentProducer(&first);
    // Setting a producer replaces the former one; clearing later does not bring the first one
    // back.
    setCurrentProducer(&second);
    EXPECT_EQ(currentProducer(), &second);
    // The second argument is left at its default, and the query counted below shows that the
    // default asks the source.
    EXPECT_THROW(checkGenTLError(GenTL::GC_ERR_TIMEOUT), TimeoutException);
    EXPECT_EQ(first.queries, 0);
    EXPECT_EQ(second.queries, 1);
    setCurrentProducer(nullptr);
    EXPECT_THROW(checkGenTLError(GenTL::GC_ERR_TIMEOUT), TimeoutException);
    EXPECT_EQ(second.queries, 1);
}

}  // namespace
