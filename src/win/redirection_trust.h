// Whether the process follows junctions that non-administrators made.
#pragma once

namespace zemra {

// Asks Windows (11 22H2 and later; RedirectionGuard) to follow no junction
// that a non-administrator made, anywhere in the process, so that none
// planted on the way to a folder the tool writes in or to its run log can
// carry a write elsewhere. Junctions that administrators made are followed
// as before. Does nothing where the platform lacks the call or the policy.
void enforce_redirection_trust();

} // namespace zemra
