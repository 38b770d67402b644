#include "model/qt/ReleasedRawFrame.h"

ReleasedRawFrame::ReleasedRawFrame(VYX::Frame* copy) : VYX::RawFrame(nullptr), m_copy(copy) {}

ReleasedRawFrame::~ReleasedRawFrame() { delete m_copy; }
