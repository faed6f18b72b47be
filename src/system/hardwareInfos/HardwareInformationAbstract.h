#pragma once

namespace Tirovander {

class HardwareInformationProxy;

// Base of the platform collectors: start() fills the record given at construction (not owned)
// on the caller's thread. A step that fails logs and lets the next ones run; an exception ends
// the collection and reaches the caller.
class HardwareInformationAbstract
{
public:
    explicit HardwareInformationAbstract(HardwareInformationProxy* parent) : m_parent(parent) {}
    virtual ~HardwareInformationAbstract() { m_parent = nullptr; }
    HardwareInformationAbstract(const HardwareInformationAbstract&) = delete;
    HardwareInformationAbstract& operator=(const HardwareInformationAbstract&) = delete;

    virtual void start() = 0;

protected:
    HardwareInformationProxy* m_parent;
};

} // namespace Tirovander
