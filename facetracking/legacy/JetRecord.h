#pragma once

// A fixed-size jet record: four header values and up to 20 coefficients. Nothing reads one.
struct JetRecord
{
    static constexpr int kCapacity = 20;

    JetRecord() = default;
    // Copies the header and the first `count` parts, at most kCapacity; `count` is stored the
    // same way, so a record never claims more than it holds. A count of 0 or less copies nothing.
    JetRecord(const double header[4], const double *realParts, const double *imagParts, int count);

    double header[4] = {0, 0, 0, 0};
    double realValues[kCapacity] = {};
    double imagValues[kCapacity] = {};
    int count = 0;
};
