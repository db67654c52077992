#pragma once

#include "DatabaseProbe.h"

// A web service ("Url=..."): reachable when a GET is answered with a 2xx or
// 3xx status within the time-out (redirects are not followed).
class HttpProbe : public DatabaseProbe
{
public:
    bool Connect(const QString &connectionString) override;
};
