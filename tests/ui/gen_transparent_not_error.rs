// A transparent field that is not an error: the forwarding `source` call is
// written at the `transparent` keyword, so that is where the compiler points.
// The Display half still compiles, since the field displays.

#[derive(Debug, morvane::Error)]
#[error(transparent)]
pub struct Forward(pub u8);

#[derive(Debug, morvane::Error)]
pub enum Kind {
    #[error(transparent)]
    Text { inner: String },
    #[error(transparent)]
    Io(std::io::Error),
}
