#pragma once

namespace Tirovander {

// Progress of the running action, in units of its own complexity.
class ManifestActionListener
{
public:
    virtual ~ManifestActionListener() {}
    virtual void OnActionProgression(double done, double complexity) = 0;
};

} // namespace Tirovander
