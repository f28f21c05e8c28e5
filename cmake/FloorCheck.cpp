// The one source of the floor checks' DLLs (cmake/Floors.cmake): what they hold comes from
// the libraries they link whole.
