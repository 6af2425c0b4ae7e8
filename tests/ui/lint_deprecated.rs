// run
// Deprecated fields, variants and types that the user's own item allows:
// the generated code reads and names them without a deprecation warning,
// whatever role the field plays (source, transparent, `From`, message).
#![deny(warnings)]

use std::error::Error as _;
use std::fmt;

#[derive(Debug)]
pub struct Leaf;

impl fmt::Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("leaf")
    }
}

impl std::error::Error for Leaf {}

#[deprecated]
#[derive(Debug)]
pub struct Old;

#[allow(deprecated)]
impl fmt::Display for Old {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("old")
    }
}

#[allow(deprecated)]
impl std::error::Error for Old {}

#[derive(Debug, morvane::Error)]
#[error("{code} {}", .code)]
pub struct Marked {
    #[deprecated]
    pub code: u8,
    #[deprecated]
    #[source]
    pub cause: Leaf,
}

#[derive(Debug, morvane::Error)]
#[error("named")]
pub struct Named {
    #[deprecated]
    pub source: Option<Leaf>,
}

#[derive(Debug, morvane::Error)]
#[error(transparent)]
pub struct Transparent(#[deprecated] pub Leaf);

#[derive(Debug, morvane::Error)]
#[error("converted")]
pub struct Converted(#[deprecated] #[from] pub Leaf);

#[allow(deprecated)]
#[derive(Debug, morvane::Error)]
#[error("old type")]
pub struct OldType(#[from] pub Old);

#[deprecated]
#[derive(Debug)]
pub struct OldBox<T>(pub T);

#[allow(deprecated)]
impl<T: fmt::Display> fmt::Display for OldBox<T> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        self.0.fmt(f)
    }
}

#[allow(deprecated)]
impl<T: fmt::Debug + fmt::Display> std::error::Error for OldBox<T> {}

// The inferred bounds name the deprecated type again.
#[allow(deprecated)]
#[derive(Debug, morvane::Error)]
#[error("{0}")]
pub struct OldGeneric<T: fmt::Debug + fmt::Display>(#[source] pub OldBox<T>);

#[allow(deprecated)]
#[deprecated]
#[derive(Debug, morvane::Error)]
#[error("deprecated itself {0}")]
pub struct Itself(pub u8);

#[derive(Debug, morvane::Error)]
pub enum Kind {
    #[deprecated]
    #[error("variant {0}")]
    Variant(u8),
    #[error("field {code}")]
    Field {
        #[deprecated]
        code: u8,
        #[deprecated]
        #[source]
        cause: Leaf,
    },
    #[error(transparent)]
    Transparent(#[deprecated] Leaf),
    #[deprecated]
    #[error("converted")]
    Converted(#[from] std::fmt::Error),
    #[deprecated]
    #[error(fmt = render)]
    Rendered(#[deprecated] u8),
}

fn render(code: &u8, f: &mut fmt::Formatter<'_>) -> fmt::Result {
    write!(f, "rendered {code}")
}

#[allow(deprecated)]
fn main() {
    let marked = Marked { code: 1, cause: Leaf };
    assert_eq!(marked.to_string(), "1 1");
    assert!(marked.source().is_some());
    assert!(Named { source: Some(Leaf) }.source().is_some());
    assert_eq!(Transparent(Leaf).to_string(), "leaf");
    assert!(Converted::from(Leaf).source().is_some());
    assert!(OldType::from(Old).source().is_some());
    assert_eq!(Itself(2).to_string(), "deprecated itself 2");
    assert_eq!(OldGeneric(OldBox(6)).to_string(), "6");
    assert_eq!(Kind::Variant(3).to_string(), "variant 3");
    assert!(Kind::Field { code: 4, cause: Leaf }.source().is_some());
    assert_eq!(Kind::Transparent(Leaf).to_string(), "leaf");
    assert!(Kind::from(std::fmt::Error).source().is_some());
    assert_eq!(Kind::Rendered(5).to_string(), "rendered 5");
}
