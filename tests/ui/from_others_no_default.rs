// A field beside `#[from(others = default)]` without `Default` is rustc's
// own unmet bound, at that field.

#[derive(Debug)]
pub struct Handle(u32);

#[derive(Debug, morvane::Error)]
pub enum OpenError {
    #[error("open")]
    Open {
        #[from(others = default)]
        source: std::io::Error,
        handle: Handle,
        retries: u8,
    },
    #[error("tuple")]
    Tuple(Handle, #[from(others = default)] std::fmt::Error),
}

fn main() {}
