#pragma once

// The programs that link the collector; each has its own special events and worker count.
enum class CollectorHost { KX, Setrova, Uninstall };
