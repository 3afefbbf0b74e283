#pragma once

#include <memory>
#include <vector>

class TDLayer;

// What a process layer reads of the scene whose page it shows: the layers of the page that
// scene holds current. The composite scene implements it, so the layer needs no scene.
class HostedPage
{
public:
    // In the page's order; null while no page is current.
    virtual const std::vector<std::unique_ptr<TDLayer>> *currentLayers() const = 0;

protected:
    ~HostedPage() = default;
};
